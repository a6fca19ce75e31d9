// Messages about a place in the input, and their printing: the location
// FILE:LINE:COLUMN and, as compilers show it, the line with a caret under
// the column.
#ifndef LOSSLESS_JOIN_DRIVER_MESSAGE_H
#define LOSSLESS_JOIN_DRIVER_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/driver.h"

// A line's text shown with a caret is cut to about this many bytes around
// the column, so that a long line does not flood the terminal.
constexpr std::size_t shown_line_bytes = 160;

// The message what about line line of file.
run_error at_line(const std::string& file, std::int64_t line, std::string what);

// The message what about the byte offset (from 0) of text, the text of line
// line of file: the column is offset + 1, and the copy of the line to show
// is text, cut around offset when it is long, without the carriage return
// that ends a line of a file with CRLF line ends.
run_error at_column(const std::string& file, std::int64_t line, std::string_view text,
                    std::size_t offset, std::string what);

#endif
