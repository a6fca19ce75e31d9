// The report writer: the text of the report, written to its destination.
//
// The text is made from the input's bytes alone, in pieces of any size, by
// report_copy_bytes() and report_copy_end(): every run's report and the web
// page's (report_text(), over an input held in memory) come from the same
// two functions, so they cannot differ.
#ifndef LOSSLESS_JOIN_DRIVER_REPORT_H
#define LOSSLESS_JOIN_DRIVER_REPORT_H

#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/input.h"

// Where the copy of the input stands between two pieces of its bytes.
struct report_copy {
    bool line_cut = false;   // a NUL byte ended the current line's copy
    bool line_empty = true;  // nothing of the current line has been copied
    int empty_lines = 0;     // copied lines that ended empty, at the end so far (at most 2)
};

// Appends to *out the report's copy of the next bytes of the input: every
// byte, but for the rest of a line from its first NUL byte on.
void report_copy_bytes(report_copy* copy, std::string_view bytes, std::string* out);

// Appends to *out what follows the whole input's copy: as many line ends as
// make the copy end with one empty line (none if it already ends with two or
// more), then the verdict's text with no line end after it.
void report_copy_end(report_copy* copy, bool verdict, std::string* out);

// The whole report for an input of these bytes and this verdict.
std::string report_text(std::string_view input, bool verdict);

// Writes the report: the kept input, read again from its start, copied line
// by line, line ends enough to leave one empty line, and the verdict. A
// report path of "-" is standard output. On failure (returns false with *e
// set) an existing report is left as it was, but for a report streamed to a
// device, a pipe or an open descriptor.
bool write_report(const input_file& in, const std::string& input_path,
                  const std::string& report_path, bool verdict, run_error* e);

#endif
