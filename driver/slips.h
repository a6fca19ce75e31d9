// The slips: inputs that are valid but probably not what their writer
// meant, found while the input is read and told as warnings. A warning never
// changes what is read, the report or the exit status. Each kind of slip is
// told once, at the first line that shows it, and the warnings are kept in
// the order of their lines.
#ifndef LOSSLESS_JOIN_DRIVER_SLIPS_H
#define LOSSLESS_JOIN_DRIVER_SLIPS_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "workspace/workspace.h"

// A schema name in slip_finder's table of spellings: its first-seen number
// plus one (0: an empty slot) and the tag of its lower-case form's hash (the
// two halves folded into one), which most probes settle without reading the
// name.
struct spelling {
    std::uint32_t name_plus_one = 0;
    std::uint32_t tag = 0;
};

// The line on which the schema names from first-seen number first_name on
// were first seen (up to the next such entry's first_name).
struct names_line {
    std::size_t first_name = 0;
    std::int64_t line = 0;
};

// What the reader has seen of the slips so far.
struct slip_finder {
    std::string file;                            // the input's name in messages
    std::vector<run_error>* warnings = nullptr;  // where warnings go; none when null
    // The kinds already told.
    bool arrow_in_schema = false;
    bool parenthesis_in_name = false;
    bool arrow_in_notes = false;
    bool arrow_before_name = false;
    bool comment = false;
    bool label = false;
    bool brace = false;
    bool arrow_look_alike = false;
    bool stray_separator = false;
    bool case_only = false;
    // The schema names with a lower-case letter by a hash of their
    // lower-case form, the first spelling of each, until two spellings that differ only in case are
    // told: an open-addressing table, empty or a power of two in size and at
    // most half full, which takes no allocation per name; and the lines the
    // names were first seen on, one entry per line that brought new names.
    std::vector<spelling> spellings;
    std::size_t spelling_count = 0;
    std::vector<names_line> name_lines;
    std::vector<std::string_view> tokens;  // the names of the line being checked
    // Schemas written as one name of capital letters, such as ABC.
    std::int64_t schemas = 0;
    std::int64_t compact_schemas = 0;
    bool other_names_single_letters = true;  // every name of the other schemas is one letter
    bool other_names = false;                // the other schemas name something
    run_error compact = {};                  // the warning for the first such schema
};

// A schema line that was read, its text as it stands in the input; section
// holds the names of the schemas in first-seen order, those from first_new
// on being new with this line.
void check_schema_line(slip_finder* f, std::int64_t line, std::string_view text,
                       const schema_section& section, std::size_t first_new);

// The end of the schema section, at the blank line (or the end of the
// input) that is line line: ws holds the schemas read.
void check_schema_section(slip_finder* f, const workspace& ws, std::int64_t line);

// A dependency line that is about to be read, its text as it stands in the
// input; ws holds the attributes. An attribute whose name starts with '>'
// next to the arrow lets the line be read two ways; the warning says how it
// is read (by its arrow, find_arrow).
void check_dependency_line(slip_finder* f, const workspace& ws, std::int64_t line,
                           std::string_view text);

// A dependency line that was read without an error, its text as it stands
// in the input.
void check_parsed_dependency_line(slip_finder* f, std::int64_t line, std::string_view text);

// A line after the dependency section, its text as it stands in the input;
// ws holds the dependencies read.
void check_note(slip_finder* f, const workspace& ws, std::int64_t line, std::string_view text);

#endif
