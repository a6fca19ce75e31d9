// The relational workspace: every attribute name of the input, the schemas of
// the decomposition and the dependencies (functional, X -> Y, and
// multivalued, X ->> Y), held in one value that the reader fills and
// everything after it reads.
//
// A workspace is complete once its schema section has been finished
// (finish_schema_section): from then on
//   - attribute_table holds each distinct name once, sorted by bytes compared
//     as unsigned values (a proper prefix sorts first); a name's position is
//     its column number;
//   - every schema holds the column numbers of its names, ascending, each once;
//   - first_seen lists every column once, in the order the names first
//     appear in the schema lines;
//   - every column number stored in a dependency lies in 0 .. size - 1.
// A workspace owns everything it holds; it has no ties to any file or buffer,
// and it is released by its destructor. Only the limits below are
// process-wide.
#ifndef LOSSLESS_JOIN_WORKSPACE_H
#define LOSSLESS_JOIN_WORKSPACE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workspace/printable.h"

// A line holds at most this many characters (its line feed not counted).
constexpr std::size_t max_line_length = 262143;

// A name is 1 to this many bytes long.
constexpr std::size_t max_name_length = 30;

struct schema {
    std::vector<std::int32_t> columns;  // ascending, no repeats
    std::int64_t line = 0;              // its line in the input, from 1
    // The same columns in the order the line writes them (each at its first
    // occurrence), when that is not the order of first_seen; otherwise empty.
    std::vector<std::int32_t> written;
};

// What a dependency line states, by its arrow.
enum class dependency_kind {
    functional,   // X -> Y: rows that agree on X agree on Y
    multivalued,  // X ->> Y: rows that agree on X swap their Y freely
};

struct dependency {
    std::vector<std::int32_t> lhs;  // column numbers, in input order
    std::vector<std::int32_t> rhs;  // column numbers, in input order
    std::int64_t line = 0;          // its line in the input, from 1
    dependency_kind kind = dependency_kind::functional;
};

struct workspace {
    std::vector<std::string> attribute_table;  // sorted; position = column number
    std::vector<schema> schema_list;           // input order; index = tableau row
    std::vector<dependency> dependency_list;   // input order
    std::vector<std::int32_t> first_seen;      // columns, in order of first appearance
};

// What the schema section needs while it is being read: the names met so far
// in first-seen order and an index of them by their bytes. The schemas it
// collects hold these first-seen numbers until finish_schema_section()
// renumbers them by the sorted table.
struct schema_section {
    std::deque<std::string> names;  // stable addresses for the index's views
    std::unordered_map<std::string_view, std::int32_t> index;
};

// Whitespace of the C locale: space, \t, \n, \v, \f, \r.
inline bool is_blank_char(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when the NUL-terminated text holds nothing but whitespace.
bool is_blank_line(const char* text);

// Replaces every comma of the NUL-terminated text by a space.
void replace_commas(char* text);

enum name_status {
    name_found,     // *name is the next name
    name_list_end,  // nothing but whitespace is left
    name_too_long,  // *name is a token of more than max_name_length bytes
};

// Name-list scanning. *pos points into a NUL-terminated piece of text whose
// commas have already been replaced by spaces. Skips whitespace, takes the
// next token into *name and advances *pos past it.
name_status next_name(const char** pos, std::string_view* name);

// Position of name in ws.attribute_table, or the bitwise complement of the
// position where it would be inserted. The table must be sorted.
std::int32_t find_attribute(const workspace& ws, std::string_view name);

// Position of column in s, or the bitwise complement of its insertion
// position.
std::int32_t find_in_schema(const schema& s, std::int32_t column);

// The columns, ascending, each once: a dependency's side as a set.
std::vector<std::int32_t> column_set(std::vector<std::int32_t> columns);

// Parses the NUL-terminated line (rewriting its commas in place) as schema
// line line_number: adds its new names to *section and appends one schema,
// possibly without names, to ws->schema_list. Returns false, leaving the
// schema list unchanged, with *problem set when a token is too long to be a
// name, and *at, when at is not null, to the token's byte offset in line.
bool parse_schema_line(char* line, std::int64_t line_number, schema_section* section, workspace* ws,
                       std::string* problem, std::size_t* at = nullptr);

// Ends the schema section: moves the names of *section into
// ws->attribute_table in sorted order, renumbers every schema by it and
// fills ws->first_seen and the schemas' written orders. Column numbers are
// final from then on; *section is left empty.
void finish_schema_section(schema_section* section, workspace* ws);

// The arrow of a dependency line: the first "->" of the NUL-terminated text,
// or null when there is none. *length is set to its length: 3 when a ">"
// follows at once ("->>", a multivalued dependency), else 2.
const char* find_arrow(const char* text, std::size_t* length);

// True when ws holds a dependency of the given kind.
bool holds_dependency_kind(const workspace& ws, dependency_kind kind);

// Parses the NUL-terminated line (rewriting it in place) as dependency line
// line_number and appends it to ws->dependency_list: its arrow (find_arrow)
// gives its kind, the names before it the left side and the names after it
// the right side. Returns false, leaving the list unchanged, with *problem
// set when the line has no "->", holds a token too long to be a name, or
// names an attribute that is in no schema. *at, when at is not null, is set
// to the byte offset in line that the problem is about (the name, or the
// line's first non-blank byte when there is no arrow). The schema section
// must have been finished. A problem quotes the names as the line writes
// them; whoever shows it shows them by printable().
bool parse_dependency_line(char* line, std::int64_t line_number, workspace* ws,
                           std::string* problem, std::size_t* at = nullptr);

#endif
