// The input reader. A line is at most max_line_length characters; the line
// feed ends it and is consumed; a carriage return is an ordinary character
// (whitespace to the parsers); a NUL byte ends the line's text for everything
// that looks at it, since the line is handled as a C string.
//
// A UTF-8 byte-order mark at the very start of the input is not part of the
// first line's text (it is still part of the file, and so of the report's
// copy); a UTF-16 one makes the input refused, since every other byte of such
// a file would be NUL.
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>

#include "driver/driver_internal.h"

input_file::~input_file() {
    if (file != nullptr) std::fclose(file);
}

bool open_input(const std::string& path, input_file* f, run_error* e) {
    assert(f->file == nullptr);
    f->file = std::fopen(path.c_str(), "re");
    if (f->file == nullptr || fstat(fileno(f->file), &f->st) != 0) {
        *e = {path, std::strerror(errno)};
        return false;
    }
    return true;
}

bool input_unchanged(const input_file& in, const std::string& name, run_error* e) {
    struct stat now;
    if (fstat(fileno(in.file), &now) != 0) {
        *e = {name, std::strerror(errno)};
        return false;
    }
    if (now.st_size != in.st.st_size || now.st_mtim.tv_sec != in.st.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != in.st.st_mtim.tv_nsec) {
        *e = {name, "changed while being read"};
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
        return {name + ":" + std::to_string(in.line_number),
                "line longer than " + std::to_string(max_line_length) + " characters"};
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
        *e = {name + ":1", "UTF-16 input; save the file as UTF-8 or Latin-1"};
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

run_error at_line(const line_reader& in, const std::string& name, const std::string& what) {
    return {name + ":" + std::to_string(in.line_number), what};
}

}  // namespace

bool read_input(std::FILE* in_file, const std::string& name, workspace* ws, run_error* e) {
    assert(ws->attribute_table.empty() && ws->schema_list.empty() && ws->dependency_list.empty());
    line_reader in;
    start_line_reader(&in, in_file);
    schema_section section;
    std::string problem;
    char* text;
    while ((text = read_section_line(&in, name, e)) != nullptr && !is_blank_line(text)) {
        if (ws->schema_list.size() >= static_cast<std::size_t>(INT32_MAX)) {
            *e = at_line(in, name, "too many schemas");
            return false;
        }
        if (!parse_schema_line(text, in.line_number, &section, ws, &problem)) {
            *e = at_line(in, name, problem);
            return false;
        }
        if (section.names.size() > static_cast<std::size_t>(INT32_MAX)) {
            *e = {name, "too many attributes"};
            return false;
        }
    }
    if (text == nullptr) return false;
    finish_schema_section(&section, ws);
    while ((text = read_section_line(&in, name, e)) != nullptr && !is_blank_line(text)) {
        if (!parse_dependency_line(text, in.line_number, ws, &problem)) {
            *e = at_line(in, name, problem);
            return false;
        }
    }
    return text != nullptr;
}
