// The relational workspace: the attribute table, the schema list, the
// dependency list and the two line parsers that fill them.
//
// While the schema section is read, each new name gets the next first-seen
// number and is found again through a hash index keyed by its bytes; schemas
// collect those numbers. finish_schema_section() then sorts the names once
// and renumbers every schema by the sorted table. This keeps reading linear
// in the number of names however many distinct names a file holds, and gives
// the same table as inserting every name at its sorted place.
#include "workspace/workspace.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <numeric>

#include "workspace/look_alike.h"

namespace {

// A token quoted in a message: at most this many bytes of it are shown.
constexpr std::size_t shown_token_bytes = 40;

std::string too_long_problem(std::string_view token) {
    std::string shown(token.substr(0, shown_token_bytes));
    if (token.size() > shown_token_bytes) shown += "...";
    return "name '" + shown + "' is longer than " + std::to_string(max_name_length) + " bytes (" +
           std::to_string(token.size()) + " bytes)";
}

}  // namespace

bool is_blank_line(const char* text) {
    for (; *text != '\0'; ++text)
        if (!is_blank_char(static_cast<unsigned char>(*text))) return false;
    return true;
}

void replace_commas(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == ',') *text = ' ';
}

name_status next_name(const char** pos, std::string_view* name) {
    const char* p = *pos;
    while (*p != '\0' && is_blank_char(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p != '\0' && !is_blank_char(static_cast<unsigned char>(*p))) ++p;
    *pos = p;
    const auto length = static_cast<std::size_t>(p - start);
    if (length == 0) return name_list_end;
    *name = std::string_view(start, length);
    return length > max_name_length ? name_too_long : name_found;
}

std::int32_t find_attribute(const workspace& ws, std::string_view name) {
    const std::vector<std::string>& table = ws.attribute_table;
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(table.size()) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const int order = std::string_view(table[static_cast<std::size_t>(mid)]).compare(name);
        if (order < 0)
            lo = mid + 1;
        else if (order > 0)
            hi = mid - 1;
        else
            return static_cast<std::int32_t>(mid);
    }
    return ~static_cast<std::int32_t>(lo);
}

std::int32_t find_in_schema(const schema& s, std::int32_t column) {
    auto found = std::lower_bound(s.columns.begin(), s.columns.end(), column);
    const auto position = static_cast<std::int32_t>(found - s.columns.begin());
    return found != s.columns.end() && *found == column ? position : ~position;
}

std::vector<std::int32_t> column_set(std::vector<std::int32_t> columns) {
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

bool parse_schema_line(char* line, std::int64_t line_number, schema_section* section, workspace* ws,
                       std::string* problem, std::size_t* at) {
    schema parsed;
    parsed.line = line_number;
    replace_commas(line);
    const char* pos = line;
    std::string_view name;
    for (;;) {
        const name_status status = next_name(&pos, &name);
        if (status == name_list_end) break;
        if (status == name_too_long) {
            *problem = too_long_problem(name);
            if (at != nullptr) *at = static_cast<std::size_t>(name.data() - line);
            return false;
        }
        auto found = section->index.find(name);
        std::int32_t number;
        if (found != section->index.end()) {
            number = found->second;
        } else {
            number = static_cast<std::int32_t>(section->names.size());
            section->names.emplace_back(name);
            section->index.emplace(std::string_view(section->names.back()), number);
        }
        parsed.columns.push_back(number);
    }
    ws->schema_list.push_back(std::move(parsed));
    return true;
}

void finish_schema_section(schema_section* section, workspace* ws) {
    assert(ws->attribute_table.empty() &&
           ws->dependency_list.empty());  // once, before any dependency
    const std::size_t count = section->names.size();
    // order[k]: the first-seen number of the k-th name in sorted order.
    std::vector<std::int32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    const std::deque<std::string>& names = section->names;
    std::sort(order.begin(), order.end(), [&names](std::int32_t a, std::int32_t b) {
        return names[static_cast<std::size_t>(a)] < names[static_cast<std::size_t>(b)];
    });
    std::vector<std::int32_t> column_of(count);
    ws->attribute_table.clear();
    ws->attribute_table.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto first_seen = static_cast<std::size_t>(order[k]);
        column_of[first_seen] = static_cast<std::int32_t>(k);
        ws->attribute_table.push_back(std::move(section->names[first_seen]));
    }
    for (schema& s : ws->schema_list) {
        // In first-seen numbers a line is written in first-seen order when
        // each name is new to it and greater than the last: then nothing
        // needs keeping. Otherwise the first occurrences are kept in order.
        std::int32_t last = -1;
        bool in_order = true;
        for (std::int32_t c : s.columns) {
            if (c == last) continue;
            if (c < last) {
                in_order = false;
                break;
            }
            last = c;
        }
        if (!in_order) {
            std::vector<std::int32_t> sorted = s.columns;
            std::sort(sorted.begin(), sorted.end());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            std::vector<bool> taken(sorted.size(), false);
            for (std::int32_t c : s.columns) {
                const auto k = static_cast<std::size_t>(
                    std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
                if (taken[k]) continue;
                taken[k] = true;
                s.written.push_back(column_of[static_cast<std::size_t>(c)]);
            }
            // Repeats alone do not make another order.
            if (std::equal(s.written.begin(), s.written.end(), sorted.begin(),
                           [&column_of](std::int32_t written, std::int32_t seen) {
                               return written == column_of[static_cast<std::size_t>(seen)];
                           }))
                s.written.clear();
        }
        for (std::int32_t& c : s.columns) c = column_of[static_cast<std::size_t>(c)];
        std::sort(s.columns.begin(), s.columns.end());
        s.columns.erase(std::unique(s.columns.begin(), s.columns.end()), s.columns.end());
    }
    ws->first_seen = std::move(column_of);
    section->index.clear();
    section->names.clear();
}

// The first attribute name that holds name as one of its pieces between
// parentheses, as "R(A" holds A when a schema was written R(A,B,C), or null.
static const std::string* name_inside_parentheses(const workspace& ws, std::string_view name) {
    for (const std::string& attribute : ws.attribute_table) {
        if (attribute.find_first_of("()") == std::string::npos) continue;
        std::string_view rest = attribute;
        while (!rest.empty()) {
            const std::size_t cut = rest.find_first_of("()");
            if (rest.substr(0, cut) == name) return &attribute;
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    return nullptr;
}

// Scans one side of a dependency line into columns. Returns false with
// *problem set at a token too long to be a name or a name in no schema, and
// *name set to that token.
static bool scan_side(const workspace& ws, const char* text, std::vector<std::int32_t>* columns,
                      std::string* problem, std::string_view* name) {
    for (;;) {
        const name_status status = next_name(&text, name);
        if (status == name_list_end) return true;
        if (status == name_too_long) {
            *problem = too_long_problem(*name);
            return false;
        }
        const std::int32_t column = find_attribute(ws, *name);
        if (column < 0) {
            *problem = "unknown attribute '" + std::string(*name) + "' (in no schema";
            if (const std::string* holder = name_inside_parentheses(ws, *name))
                *problem += ", but inside the schema name '" + *holder + "'";
            *problem += ")";
            const std::string meant = meant_name(ws.attribute_table, *name);
            if (!meant.empty()) *problem += "; did you mean '" + meant + "'?";
            return false;
        }
        columns->push_back(column);
    }
}

const char* find_arrow(const char* text, std::size_t* length) {
    const char* arrow = std::strstr(text, "->");
    if (arrow != nullptr) *length = arrow[2] == '>' ? 3 : 2;
    return arrow;
}

bool holds_dependency_kind(const workspace& ws, dependency_kind kind) {
    return std::any_of(ws.dependency_list.begin(), ws.dependency_list.end(),
                       [kind](const dependency& d) { return d.kind == kind; });
}

bool parse_dependency_line(char* line, std::int64_t line_number, workspace* ws,
                           std::string* problem, std::size_t* at) {
    dependency parsed;
    parsed.line = line_number;
    // An arrow that is not "->" explains a refusal better than what it
    // leads to (no arrow, or an unknown attribute '-' for "-->").
    const text_piece look_alike = find_arrow_look_alike(line);
    const std::string look_alike_text(line + look_alike.offset, look_alike.length);
    replace_commas(line);
    std::size_t length = 0;
    const char* found = find_arrow(line, &length);
    if (found == nullptr && look_alike.length > 0) {
        *problem = not_an_arrow(look_alike_text);
        if (at != nullptr) *at = look_alike.offset;
        return false;
    }
    if (found == nullptr) {
        *problem = "dependency without '->'";
        const char* first = line;
        while (is_blank_char(static_cast<unsigned char>(*first))) ++first;
        if (at != nullptr) *at = *first == '\0' ? 0 : static_cast<std::size_t>(first - line);
        return false;
    }
    if (length == 3) parsed.kind = dependency_kind::multivalued;
    char* arrow = line + (found - line);
    *arrow = '\0';
    assert(line_number > 0);
    std::string_view name;
    if (!scan_side(*ws, line, &parsed.lhs, problem, &name) ||
        !scan_side(*ws, arrow + length, &parsed.rhs, problem, &name)) {
        const auto offset = static_cast<std::size_t>(name.data() - line);
        const bool in_look_alike = look_alike.length > 0 &&
                                   offset < look_alike.offset + look_alike.length &&
                                   look_alike.offset < offset + name.size();
        if (in_look_alike) *problem = not_an_arrow(look_alike_text);
        if (at != nullptr) *at = in_look_alike ? look_alike.offset : offset;
        return false;
    }
    ws->dependency_list.push_back(std::move(parsed));
    return true;
}
