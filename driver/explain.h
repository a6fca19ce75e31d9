// The explanation mode (lossless-join --explain INPUT): the chase shown the
// way it is worked by hand, on standard output, in UTF-8.
//
// The columns are the attributes in the order they first appear in the
// input, and each schema's attributes are listed as its line writes them;
// the symbols aC and bRC number the columns in that order. Everything shown
// is in the explanation value (chase/explanation.h), built once before
// anything is printed: the steps and the tableau after each pass for
// tableaux of at most explain_max_rows rows and explain_max_columns columns,
// the repair of a lossy one, and, whatever the size, the fast chase's final
// tableau and verdict. This module only prints.
#ifndef LOSSLESS_JOIN_EXPLAIN_H
#define LOSSLESS_JOIN_EXPLAIN_H

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "chase/explanation.h"
#include "driver/driver.h"
#include "driver/sink.h"
#include "workspace/workspace.h"

// A symbol of the displayed column c (from 0) in the textbook notation: a1,
// a2, ... for the distinguished symbol (c + 1), b followed by row and
// column, from 1, for the symbol first given to row r; with a comma between
// them (b12,3) when separated is true, as it is for tableaux of more than 9
// rows or columns.
std::string symbol_name(std::int32_t symbol, std::int32_t c, bool separated);
// symbol_name() is the symbol's head (a, or b, its row and the comma when
// separated) followed by the column. These write the one and the other at
// out, which has room for symbol_name_room bytes, and return the end of
// what they wrote.
constexpr std::size_t symbol_name_room = 32;
char* put_symbol_head(std::int32_t symbol, bool separated, char* out);
char* put_symbol_column(std::int32_t c, char* out);

// Single-byte text in Latin-1 (the report's verdicts) as UTF-8.
std::string utf8_from_latin1(std::string_view text);

// True when the b symbols of ex carry a comma between row and column: when
// its tableau, with the repair's row if there is one, has more than 9 rows
// or more than 9 columns.
bool symbols_separated(const explanation& ex);

// Prints the explanation of ws, a workspace as the reader leaves it, on
// out; the input is called input_name, and its chase with multivalued
// dependencies may hold at most max_rows rows. Returns false with *e set,
// printing nothing, when it needs more. A failed write is left in
// out->error. Throws std::bad_alloc when memory runs out.
bool explain_workspace(const workspace& ws, sink* out, run_error* e,
                       const std::string& input_name = "",
                       std::uint64_t max_rows = std::numeric_limits<std::uint64_t>::max());

// Reads the input at input_path ("-" for standard input) as a normal run
// does (same checks, same errors, same warnings, appended to *warnings when
// it is not null) and prints the explanation on the descriptor fd, standard
// output, every write checked as a report's. Returns the exit status: 0, or
// 1 with *e set. A descriptor that is not open, or a failed write, is an
// error of "standard output", as for a report written there.
//
// With format json the explanation is printed as the JSON document of
// explain_json.h; on an input error the error document is printed on fd
// (the error is still returned in *e, for standard error).
enum class explain_format { text, json };
int run_explain(const std::string& input_path, int fd, run_error* e,
                std::vector<run_error>* warnings = nullptr,
                explain_format format = explain_format::text);

#endif
