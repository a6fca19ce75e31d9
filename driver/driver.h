// The driver: the run sequence that reads the input, decides and writes the
// report, and the input reader that tests and benchmarks share with it.
//
// Every failure is returned, never printed here: a function that fails fills
// a run_error naming the file (and the line and column, where there are
// ones) and what is wrong, and leaves the report as it was. The caller prints it.
#ifndef LOSSLESS_JOIN_DRIVER_H
#define LOSSLESS_JOIN_DRIVER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "workspace/workspace.h"

// A failure or a warning. The texts hold the bytes they name as they are (a
// path, an attribute name); whoever shows them shows them by the rule of
// printable(). A message about a place in the input has its line, and
// where it points at a byte of that line, its column and a copy of the line
// to show it in.
struct run_error {
    std::string where;        // the file (or the stream) it is about
    std::string what;         // what is wrong, without a final period
    std::int64_t line = 0;    // the line of where it is about, from 1; 0 for none
    std::int64_t column = 0;  // the byte of that line it points at, from 1; 0 for none
    // When column is set: the line's text, or for a long line the part
    // around the column between "..." marks, and the byte of that text
    // under which the caret stands.
    std::string line_text = {};
    std::size_t caret = 0;
};

// Where e is, as messages give it: "WHERE", "WHERE:LINE" or
// "WHERE:LINE:COLUMN", the bytes as they are.
std::string location(const run_error& e);

// How messages name standard output, where it stands for a file.
constexpr char standard_output_name[] = "standard output";

// Fills *ws, which must be empty, from the stream in, read from its current
// position to its end: schema lines up to the first blank line, then
// dependency lines up to the next blank line or the end, then notes, which
// are only checked for their length. name is the input's name for messages.
// Returns false with *e set on a stream that cannot be read, an over-long
// line, a UTF-16 byte-order mark or a refused line; *ws may then be partly
// filled. Slips that leave the input valid but probably not what was meant
// are appended to *warnings, when it is not null, in the order of their
// lines (also those before a failure). The stream is left open.
bool read_input(std::FILE* in, const std::string& name, workspace* ws, run_error* e,
                std::vector<run_error>* warnings = nullptr);

// One whole run: read, decide, write. "-" as input_path is standard input,
// as report_path standard output. Returns the exit status: 0 on success, 1
// with *e set on failure. The warnings about the input are appended to
// *warnings, when it is not null, on success and on failure alike.
int run_lossless_join(const std::string& input_path, const std::string& report_path, run_error* e,
                      std::vector<run_error>* warnings = nullptr);

// Prints e on standard error: "lossless-join: LOCATION: WHAT", every byte
// shown by the rule of printable() (workspace/printable.h), so that a path
// cannot split the line or reach the terminal as a command; and when e has a
// column, as compilers do, the copy of its line and under it a caret
// pointing at the column's character. Needs no memory.
void print_error(const run_error& e);

// Prints w the same way, "lossless-join: LOCATION: warning: WHAT".
void print_warning(const run_error& w);

// Makes a failure that leaves no way to build a message (an exception that
// cannot even be allocated) end the process with a fixed message and exit
// status 1 instead of an abort, and makes every write beyond the file-size
// limit (ulimit -f) fail with "File too large" instead of ending the process
// by SIGXFSZ. Call once, first thing.
void install_failure_handlers();

// The verdict texts, single-byte with e-acute as 0xE9.
extern const char lossless_text[];
extern const char lossy_text[];

#endif
