// The input file reader. A line is at most max_line_length characters; the
// line feed ends it and is consumed; a carriage return is an ordinary
// character (whitespace to the parsers); a NUL byte ends the line's text for
// everything that looks at it, since the line is handled as a C string.
#include <cerrno>
#include <climits>
#include <cstring>

#include "driver/driver.h"
#include "workspace/workspace.h"

bool open_line_reader(line_reader* in, const std::string& path, run_error* e) {
    *in = line_reader{};
    in->file = std::fopen(path.c_str(), "r");
    if (in->file == nullptr) {
        *e = {path, std::strerror(errno)};
        return false;
    }
    return true;
}

line_status read_line(line_reader* in) {
    ++in->line_number;
    line_buffer[0] = '\0';
    if (in->at_end) return line_read;
    std::FILE* f = in->file;
    std::size_t n = 0;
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
        line_buffer[n++] = static_cast<char>(c);
    }
    line_buffer[n] = '\0';
    return line_read;
}

void close_line_reader(line_reader* in) {
    if (in->file != nullptr) std::fclose(in->file);
    in->file = nullptr;
}

// Reads the next line of a section. Returns false with *e set on a failure;
// otherwise *blank tells whether the line ends the section.
static bool read_section_line(line_reader* in, const std::string& path, bool* blank, run_error* e) {
    errno = 0;
    switch (read_line(in)) {
    case line_read:
        *blank = is_blank_line(line_buffer);
        return true;
    case line_too_long:
        *e = {path + ":" + std::to_string(in->line_number),
              "line longer than " + std::to_string(max_line_length) + " characters"};
        return false;
    case line_failed:
        *e = {path, std::strerror(in->error)};
        return false;
    }
    return false;
}

bool read_input(const std::string& input_path, run_error* e) {
    line_reader in;
    if (!open_line_reader(&in, input_path, e)) return false;
    bool ok = true;
    bool blank = false;
    while ((ok = read_section_line(&in, input_path, &blank, e)) && !blank) {
        if (schema_list.size() >= static_cast<std::size_t>(INT32_MAX)) {
            *e = {input_path + ":" + std::to_string(in.line_number), "too many schemas"};
            ok = false;
            break;
        }
        parse_schema_line();
    }
    if (ok && attribute_table.size() > static_cast<std::size_t>(INT32_MAX)) {
        *e = {input_path, "too many attributes"};
        ok = false;
    }
    settle_attribute_table();
    while (ok && (ok = read_section_line(&in, input_path, &blank, e)) && !blank) {
        std::string problem;
        if (!parse_dependency_line(&problem)) {
            *e = {input_path + ":" + std::to_string(in.line_number), problem};
            ok = false;
        }
    }
    close_line_reader(&in);
    return ok;
}
