// The driver: reading the input file, writing the report file, and the run
// sequence that ties them to the workspace and the chase.
//
// Every failure is returned, never printed here: a function that fails fills
// a run_error naming the file (and the line, where there is one) and what is
// wrong, and leaves the report as it was. The caller prints it.
#ifndef LOSSLESS_JOIN_DRIVER_H
#define LOSSLESS_JOIN_DRIVER_H

#include <cstdint>
#include <cstdio>
#include <string>

struct run_error {
    std::string where;  // FILE or FILE:LINE
    std::string what;   // what is wrong, without a final period
};

// An input file read line by line into line_buffer.
struct line_reader {
    std::FILE* file = nullptr;
    std::int64_t line_number = 0;  // of the line last read, from 1
    bool at_end = false;           // the end of the file has been reached
    int error = 0;                 // errno of a failed read
};

enum line_status {
    line_read,      // line_buffer holds the next line (empty once at_end)
    line_too_long,  // the line has more than max_line_length characters
    line_failed,    // the file could not be read; see error
};

// Opens path for reading. Returns false with *e set when it cannot.
bool open_line_reader(line_reader* in, const std::string& path, run_error* e);

// Reads the next line into line_buffer, NUL-terminated: the characters up to
// a line feed (consumed, not stored) or the end of the file. Once the end has
// been reached every further read gives an empty line.
line_status read_line(line_reader* in);

// Closes the file, if open.
void close_line_reader(line_reader* in);

// Fills the workspace from the input file: schema lines up to the first blank
// line, then dependency lines up to the next blank line or the end. Returns
// false with *e set on a file that cannot be read, an over-long line or a
// refused dependency line; the workspace may then be partly filled.
bool read_input(const std::string& input_path, run_error* e);

// Writes the report: the input file copied line by line, line ends enough to
// leave one empty line, and the verdict. The report is written beside its
// final place and renamed over it only when complete, so on failure (returns
// false with *e set) an existing report is left as it was.
bool write_report(const std::string& input_path, const std::string& report_path, bool verdict,
                  run_error* e);

// One whole run: read, decide, write, release the workspace. Returns the exit
// status: 0 on success, 1 with *e set on failure.
int run_lossless_join(const std::string& input_path, const std::string& report_path, run_error* e);

// The verdict texts, single-byte with e-acute as 0xE9.
extern const char lossless_text[];
extern const char lossy_text[];

#endif
