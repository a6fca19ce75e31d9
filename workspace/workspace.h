// The relational workspace: every attribute name of the input, the schemas of
// the decomposition and the functional dependencies, held in three process-wide
// lists, plus the one line buffer the reader, the parsers and the report
// writer share.
//
// Ownership: attribute_table owns the name strings; a schema refers to names
// without owning them; a dependency names attributes by column number (its
// position in the sorted attribute_table). The release functions empty the
// lists completely, so a whole run can be repeated inside one process.
//
// Invariants, once settle_attribute_table() has run:
//   - attribute_table holds each distinct name once, sorted by bytes compared
//     as unsigned values (a proper prefix sorts first); a name's position is
//     its column number;
//   - every schema holds each of its names once, sorted by address;
//   - every column number stored in a dependency lies in 0 .. size - 1.
#ifndef LOSSLESS_JOIN_WORKSPACE_H
#define LOSSLESS_JOIN_WORKSPACE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A line holds at most this many characters; line_buffer has room for one
// more, the terminating NUL.
constexpr std::size_t max_line_length = 262143;
constexpr std::size_t line_buffer_size = max_line_length + 1;

// A name is at most this many bytes long; a longer token ends its list.
constexpr std::size_t max_name_length = 30;

// The current input line, NUL-terminated. The parsers rewrite it in place.
extern char line_buffer[line_buffer_size];

struct schema {
    std::vector<const std::string*> names;  // sorted by address, no repeats
};

struct dependency {
    std::vector<std::int32_t> lhs;  // column numbers, in input order
    std::vector<std::int32_t> rhs;  // column numbers, in input order
};

extern std::vector<std::unique_ptr<std::string>> attribute_table;
extern std::vector<std::unique_ptr<schema>> schema_list;
extern std::vector<std::unique_ptr<dependency>> dependency_list;

// Whitespace of the C locale: space, \t, \n, \v, \f, \r.
inline bool is_blank_char(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when the NUL-terminated text holds nothing but whitespace.
bool is_blank_line(const char* text);

// Name-list scanning. *pos points into a NUL-terminated piece of text whose
// commas have already been replaced by spaces. Skips whitespace, takes the
// next token and advances *pos past it. Returns true with *name set when the
// token is a name (1 to 30 bytes); returns false at the end of the piece and
// at a token of 31 bytes or more, which ends the list.
bool next_name(const char** pos, std::string_view* name);

// Replaces every comma of the NUL-terminated text by a space.
void replace_commas(char* text);

// Position of name in attribute_table, or the bitwise complement of the
// position where it would be inserted. Settles the table first.
std::int32_t find_attribute(std::string_view name);

// Sorts the names added by parse_schema_line into place. Called once the
// schema section has been read; column numbers are final from then on.
void settle_attribute_table();

// Position of name in s, or the bitwise complement of its insertion position.
std::int32_t find_in_schema(const schema& s, const std::string* name);

// Parses line_buffer as a schema line: adds its new names to the attribute
// table and appends one schema (possibly without names) to schema_list.
void parse_schema_line();

// Parses line_buffer as a dependency line and appends it to dependency_list.
// Returns false, leaving the list unchanged and setting *problem to a short
// description, when the line has no "->" or names an attribute that is in no
// schema. The attribute table must be settled and is not changed.
bool parse_dependency_line(std::string* problem);

// Release the lists; each leaves its list empty.
void free_schemas();
void free_dependencies();
void free_attributes();

// Text fit for a one-line message: bytes outside printable ASCII and the
// backslash become \xHH escapes.
std::string printable(std::string_view text);

#endif
