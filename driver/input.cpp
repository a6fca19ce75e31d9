// The input reader. A line is at most max_line_length characters; the line
// feed ends it and is consumed; a carriage return is an ordinary character
// (whitespace to the parsers); a NUL byte ends the line's text for everything
// that looks at it, since the line is handled as a C string.
//
// A UTF-8 byte-order mark at the very start of the input is not part of the
// first line's text (it is still part of the file, and so of the report's
// copy); a UTF-16 one makes the input refused, since every other byte of such
// a file would be NUL.
//
// The input is read once, whole, when it is opened, and its bytes kept: the
// parse and the report's copy both read the kept bytes, never the source
// again. Up to input_in_memory_max bytes are kept in memory, more in an
// unlinked temporary file.
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "driver/input.h"
#include "driver/message.h"
#include "driver/slips.h"
#include "driver/temporary_file.h"
#include "workspace/look_alike.h"

input_file::~input_file() {
    if (file != nullptr) std::fclose(file);
    if (owns_source && source_fd >= 0) close(source_fd);
}

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

namespace {

// Opens f->file on the kept bytes in memory. Returns false with errno set
// when it cannot.
bool open_kept_bytes(input_file* f) {
    // fmemopen reads binary data as it is; it wants a buffer even for no
    // bytes.
    if (f->bytes.empty()) f->bytes.reserve(1);
    f->file = fmemopen(&f->bytes[0], f->bytes.size(), "r");
    return f->file != nullptr;
}

// Reads the source of f to its end into the kept bytes, *total of them,
// or only up to a line longer than max_line_length characters (*cut_short
// then), which the reader refuses wherever it stands. Returns false with *e
// set on a failed read, a full temporary file system or an input too large
// to keep.
bool keep_bytes(input_file* f, const std::string& name, run_error* e, std::uint64_t* total,
                bool* cut_short) {
    const bool regular = S_ISREG(f->st.st_mode);
    std::unique_ptr<char[]> chunk(new char[1 << 16]);
    *total = 0;
    *cut_short = false;
    std::uint64_t line_length = 0;  // of the last line so far
    std::FILE* spill = nullptr;     // the temporary file, once the bytes are many
    for (;;) {
        ssize_t n = *cut_short ? 0 : read(f->source_fd, chunk.get(), 1 << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *e = {name, std::strerror(errno)};
            break;
        }
        for (const char* p = chunk.get(); n > 0 && p < chunk.get() + n;) {
            const auto rest = static_cast<std::size_t>(chunk.get() + n - p);
            const void* feed = std::memchr(p, '\n', rest);
            if (feed == nullptr) {
                line_length += rest;
                break;
            }
            line_length += static_cast<std::size_t>(static_cast<const char*>(feed) - p);
            if (line_length > max_line_length) break;
            line_length = 0;
            p = static_cast<const char*>(feed) + 1;
        }
        if (line_length > max_line_length) *cut_short = true;
        if (n == 0) {
            if (spill != nullptr) {
                if (std::fflush(spill) != 0 || std::fseek(spill, 0, SEEK_SET) != 0) {
                    *e = {name, std::string("temporary file: ") + std::strerror(errno)};
                    break;
                }
                f->file = spill;
            } else if (!open_kept_bytes(f)) {
                *e = {name, std::strerror(errno)};
                return false;
            }
            return true;
        }
        *total += static_cast<std::uint64_t>(n);
        if (!regular && *total > piped_input_max) {
            *e = {name, "more than " + std::to_string(piped_input_max) +
                            " bytes from a pipe or a device; save the input to a file first"};
            break;
        }
        if (spill == nullptr &&
            f->bytes.size() + static_cast<std::size_t>(n) > input_in_memory_max) {
            int error = 0;
            spill = temporary_stream(&error);
            if (spill == nullptr ||
                std::fwrite(f->bytes.data(), 1, f->bytes.size(), spill) != f->bytes.size()) {
                *e = {name, std::string("temporary file: ") +
                                std::strerror(spill == nullptr ? error : errno)};
                break;
            }
            std::string().swap(f->bytes);
        }
        if (spill != nullptr) {
            if (std::fwrite(chunk.get(), 1, static_cast<std::size_t>(n), spill) !=
                static_cast<std::size_t>(n)) {
                *e = {name, std::string("temporary file: ") + std::strerror(errno)};
                break;
            }
        } else {
            f->bytes.append(chunk.get(), static_cast<std::size_t>(n));
        }
    }
    if (spill != nullptr) std::fclose(spill);
    return false;
}

// True when the regular file f was read whole as it stood: the bytes kept
// are those from where reading began (standard input may have been read
// from before, or positioned past its end, which leaves nothing to read) to
// its size, and it has not been written since it was opened.
bool read_as_it_stood(const input_file& f, std::uint64_t start, std::uint64_t kept) {
    struct stat now;
    if (fstat(f.source_fd, &now) != 0) return false;
    const auto size = static_cast<std::uint64_t>(now.st_size);
    return kept == (size > start ? size - start : 0) && now.st_mtim.tv_sec == f.st.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == f.st.st_mtim.tv_nsec;
}

}  // namespace

bool open_input(const std::string& path, input_file* f, run_error* e) {
    assert(f->file == nullptr && f->source_fd < 0);
    const std::string name = input_name(path);
    if (path == "-") {
        f->source_fd = 0;
    } else {
        f->source_fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        f->owns_source = f->source_fd >= 0;
    }
    if (f->source_fd < 0 || fstat(f->source_fd, &f->st) != 0) {
        *e = {name, std::strerror(errno)};
        return false;
    }
    if (S_ISDIR(f->st.st_mode)) {
        *e = {name, std::strerror(EISDIR)};
        return false;
    }
    const off_t start = S_ISREG(f->st.st_mode) ? lseek(f->source_fd, 0, SEEK_CUR) : 0;
    std::uint64_t kept = 0;
    bool cut_short = false;
    if (!keep_bytes(f, name, e, &kept, &cut_short)) return false;
    if (S_ISREG(f->st.st_mode) && !cut_short &&
        !read_as_it_stood(*f, start > 0 ? static_cast<std::uint64_t>(start) : 0, kept)) {
        *e = {name, "changed while being read"};
        return false;
    }
    return true;
}

bool open_input_text(const std::string& text, input_file* f, run_error* e) {
    assert(f->file == nullptr && f->source_fd < 0);
    f->bytes = text;
    if (!open_kept_bytes(f)) {
        *e = {input_text_name, std::strerror(errno)};
        return false;
    }
    return true;
}

void start_line_reader(line_reader* in, std::FILE* file) {
    in->file = file;
    if (!in->line) in->line.reset(new char[max_line_length + 1]);
    in->line[0] = '\0';
    in->length = 0;
    in->line_number = 0;
    in->at_end = false;
    in->error = 0;
}

line_status read_line(line_reader* in) {
    assert(in->file != nullptr && in->line);
    ++in->line_number;
    char* line = in->line.get();
    line[0] = '\0';
    in->length = 0;
    if (in->at_end) return line_read;
    std::FILE* f = in->file;
    std::size_t n = 0;
    errno = 0;
    for (;;) {
        int c = getc_unlocked(f);
        if (c == EOF) {
            if (std::ferror(f)) {
                in->error = errno != 0 ? errno : EIO;
                return line_failed;
            }
            in->at_end = true;
            break;
        }
        if (c == '\n') break;
        if (n == max_line_length) return line_too_long;
        line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    in->length = n;
    return line_read;
}

run_error line_error(const line_reader& in, line_status status, const std::string& name) {
    if (status == line_too_long)
        return at_line(name, in.line_number,
                       "line longer than " + std::to_string(max_line_length) + " characters");
    return {name, std::strerror(in.error)};
}

namespace {

const char utf8_mark[] = "\xef\xbb\xbf";

// The text of the line just read that the parsers see: past a UTF-8
// byte-order mark on the first line. Returns null with *e set on a UTF-16
// byte-order mark.
char* line_text(line_reader* in, const std::string& name, run_error* e) {
    char* text = in->line.get();
    if (in->line_number != 1 || in->length < 2) return text;
    const auto first = static_cast<unsigned char>(text[0]);
    const auto second = static_cast<unsigned char>(text[1]);
    if ((first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff)) {
        *e = at_line(name, 1, "UTF-16 input; save the file as UTF-8 or Latin-1");
        return nullptr;
    }
    if (in->length >= 3 && std::memcmp(text, utf8_mark, 3) == 0) return text + 3;
    return text;
}

// Reads the next line of a section. Returns null with *e set on a failure;
// otherwise the line's text, which is blank when the line ends the section.
char* read_section_line(line_reader* in, const std::string& name, run_error* e) {
    const line_status status = read_line(in);
    if (status != line_read) {
        *e = line_error(*in, status, name);
        return nullptr;
    }
    return line_text(in, name, e);
}

}  // namespace

bool read_input(std::FILE* in_file, const std::string& name, workspace* ws, run_error* e,
                std::vector<run_error>* warnings) {
    assert(ws->attribute_table.empty() && ws->schema_list.empty() && ws->dependency_list.empty());
    line_reader in;
    start_line_reader(&in, in_file);
    slip_finder slips;
    slips.file = name;
    slips.warnings = warnings;
    schema_section section;
    std::string problem;
    std::size_t at = 0;
    std::string line;  // the line as read, which the parsers rewrite in their copy
    char* text;
    while ((text = read_section_line(&in, name, e)) != nullptr && !is_blank_line(text)) {
        if (ws->schema_list.size() >= static_cast<std::size_t>(INT32_MAX)) {
            *e = at_line(name, in.line_number, "too many schemas");
            return false;
        }
        line.assign(text);
        const std::size_t known = section.names.size();
        if (!parse_schema_line(text, in.line_number, &section, ws, &problem, &at)) {
            *e = at_column(name, in.line_number, line, at, problem);
            return false;
        }
        check_schema_line(&slips, in.line_number, line, section, known);
        if (section.names.size() > static_cast<std::size_t>(INT32_MAX)) {
            *e = {name, "too many attributes"};
            return false;
        }
    }
    if (text == nullptr) return false;
    const std::int64_t schemas_end = in.line_number;
    check_schema_section(&slips, *ws, in.line_number);
    finish_schema_section(&section, ws);
    while ((text = read_section_line(&in, name, e)) != nullptr && !is_blank_line(text)) {
        line.assign(text);
        check_dependency_line(&slips, *ws, in.line_number, line);
        if (!parse_dependency_line(text, in.line_number, ws, &problem, &at)) {
            // A first dependency that could be a schema (no arrow, nor
            // anything that looks like one) is most often one that a blank
            // line cut off from the others.
            const bool could_be_schema =
                line.find("->") == std::string::npos && find_arrow_look_alike(line).length == 0;
            if (could_be_schema && in.line_number == schemas_end + 1)
                problem +=
                    " (the schemas ended at the blank line " + std::to_string(schemas_end) + ")";
            *e = at_column(name, in.line_number, line, at, problem);
            return false;
        }
        check_parsed_dependency_line(&slips, in.line_number, line);
    }
    if (text == nullptr) return false;
    // The notes: not parsed, but copied into the report, so every line must
    // be one that the copy can read.
    while (!in.at_end) {
        const line_status status = read_line(&in);
        if (status != line_read) {
            *e = line_error(in, status, name);
            return false;
        }
        check_note(&slips, *ws, in.line_number, in.line.get());
    }
    return true;
}
