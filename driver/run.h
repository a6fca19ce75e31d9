// The run's first steps, which the tests, the benchmarks, the fuzz target
// and --explain share with every run: read the input and check that its
// chase fits in memory.
#ifndef LOSSLESS_JOIN_DRIVER_RUN_H
#define LOSSLESS_JOIN_DRIVER_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/input.h"

// Reads the input at input_path ("-" for standard input) into *ws, which
// must be empty, as every run does: the input must be readable, its content
// accepted by the reader, and the chase of the workspace must fit in memory.
// Returns false with *e set otherwise. The warnings about the content, if
// any, are appended to *warnings when it is not null, also on failure. The
// first form leaves the kept input in *in, for the report's copy.
bool load_input(const std::string& input_path, input_file* in, workspace* ws, run_error* e,
                std::vector<run_error>* warnings = nullptr);
bool load_input(const std::string& input_path, workspace* ws, run_error* e);

// Sets *max_rows to the most rows the chase of ws may hold: with a
// multivalued dependency, the most that the memory the system can give
// holds (multivalued_row_limit), by the rule of the memory check; otherwise
// the maximum value. Returns false with *e set when that memory cannot be
// told.
bool chase_row_limit(const workspace& ws, std::uint64_t* max_rows, run_error* e);

// Decides ws, the input being called input_name, into *verdict (true:
// lossless), the chase holding at most chase_row_limit() rows. Returns false
// with *e set when the chase needs more rows than that, or when the limit
// cannot be told. Throws std::bad_alloc when memory runs out.
bool decide_lossless(const workspace& ws, const std::string& input_name, bool* verdict,
                     run_error* e);

// The error of a chase with multivalued dependencies that needs more than
// max_rows rows, on the input called input_name.
run_error too_many_rows_error(const std::string& input_name, std::uint64_t max_rows);

// load_input() for an input given as text in memory, called input_text_name
// in messages.
bool load_input_text(const std::string& text, input_file* in, workspace* ws, run_error* e,
                     std::vector<run_error>* warnings = nullptr);

#endif
