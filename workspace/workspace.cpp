// The relational workspace: the attribute table, the schema list, the
// dependency list and the two line parsers that fill them.
//
// While the schema section is read, new names are appended to attribute_table
// and found again through attribute_index, a hash index keyed by the name's
// bytes; settle_attribute_table() then sorts them into place once. This keeps
// reading linear in the number of names however many distinct names a file
// holds, and gives the same table as inserting every name at its sorted place.
// Likewise a schema collects its names first and is sorted and deduplicated at
// the end of its line.
#include "workspace/workspace.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

char line_buffer[line_buffer_size];

std::vector<std::unique_ptr<std::string>> attribute_table;
std::vector<std::unique_ptr<schema>> schema_list;
std::vector<std::unique_ptr<dependency>> dependency_list;

namespace {

// Every name of attribute_table, by its bytes. The views point into the
// strings the table owns.
std::unordered_map<std::string_view, const std::string*> attribute_index;

// attribute_table[0 .. settled_count) is sorted; the rest awaits settling.
std::size_t settled_count = 0;

bool name_less(const std::unique_ptr<std::string>& a, const std::unique_ptr<std::string>& b) {
    return *a < *b;  // std::string compares bytes as unsigned char
}

}  // namespace

bool is_blank_line(const char* text) {
    for (; *text != '\0'; ++text)
        if (!is_blank_char(static_cast<unsigned char>(*text))) return false;
    return true;
}

bool next_name(const char** pos, std::string_view* name) {
    const char* p = *pos;
    while (*p != '\0' && is_blank_char(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p != '\0' && !is_blank_char(static_cast<unsigned char>(*p))) ++p;
    *pos = p;
    std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0 || length > max_name_length) return false;
    *name = std::string_view(start, length);
    return true;
}

void replace_commas(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == ',') *text = ' ';
}

void settle_attribute_table() {
    if (settled_count == attribute_table.size()) return;
    auto middle = attribute_table.begin() + static_cast<std::ptrdiff_t>(settled_count);
    std::sort(middle, attribute_table.end(), name_less);
    std::inplace_merge(attribute_table.begin(), middle, attribute_table.end(), name_less);
    settled_count = attribute_table.size();
}

std::int32_t find_attribute(std::string_view name) {
    settle_attribute_table();
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(attribute_table.size()) - 1;
    while (lo <= hi) {
        std::int64_t mid = (lo + hi) / 2;
        int order = std::string_view(*attribute_table[static_cast<std::size_t>(mid)]).compare(name);
        if (order < 0)
            lo = mid + 1;
        else if (order > 0)
            hi = mid - 1;
        else
            return static_cast<std::int32_t>(mid);
    }
    return ~static_cast<std::int32_t>(lo);
}

std::int32_t find_in_schema(const schema& s, const std::string* name) {
    std::less<const std::string*> before;  // a total order on addresses
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(s.names.size()) - 1;
    while (lo <= hi) {
        std::int64_t mid = (lo + hi) / 2;
        const std::string* here = s.names[static_cast<std::size_t>(mid)];
        if (before(here, name))
            lo = mid + 1;
        else if (before(name, here))
            hi = mid - 1;
        else
            return static_cast<std::int32_t>(mid);
    }
    return ~static_cast<std::int32_t>(lo);
}

void parse_schema_line() {
    auto parsed = std::make_unique<schema>();
    replace_commas(line_buffer);
    const char* pos = line_buffer;
    std::string_view name;
    while (next_name(&pos, &name)) {
        auto found = attribute_index.find(name);
        const std::string* known;
        if (found != attribute_index.end()) {
            known = found->second;
        } else {
            attribute_table.push_back(std::make_unique<std::string>(name));
            known = attribute_table.back().get();
            attribute_index.emplace(std::string_view(*known), known);
        }
        parsed->names.push_back(known);
    }
    std::sort(parsed->names.begin(), parsed->names.end(), std::less<const std::string*>());
    parsed->names.erase(std::unique(parsed->names.begin(), parsed->names.end()),
                        parsed->names.end());
    schema_list.push_back(std::move(parsed));
}

// Scans one side of a dependency line into columns. Returns false with
// *problem set when a name is in no schema.
static bool scan_side(const char* text, std::vector<std::int32_t>* columns, std::string* problem) {
    std::string_view name;
    while (next_name(&text, &name)) {
        std::int32_t column = find_attribute(name);
        if (column < 0) {
            *problem = "unknown attribute '" + printable(name) + "' (in no schema)";
            return false;
        }
        columns->push_back(column);
    }
    return true;
}

bool parse_dependency_line(std::string* problem) {
    auto parsed = std::make_unique<dependency>();
    replace_commas(line_buffer);
    char* arrow = std::strstr(line_buffer, "->");
    if (arrow == nullptr) {
        *problem = "dependency without '->'";
        return false;
    }
    *arrow = '\0';
    if (!scan_side(line_buffer, &parsed->lhs, problem)) return false;
    if (!scan_side(arrow + 2, &parsed->rhs, problem)) return false;
    dependency_list.push_back(std::move(parsed));
    return true;
}

void free_schemas() {
    schema_list.clear();
    schema_list.shrink_to_fit();
}

void free_dependencies() {
    dependency_list.clear();
    dependency_list.shrink_to_fit();
}

void free_attributes() {
    attribute_index.clear();
    attribute_table.clear();
    attribute_table.shrink_to_fit();
    settled_count = 0;
}

std::string printable(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
