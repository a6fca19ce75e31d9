// The slips' checks. They look at a line's text as it stands in the input,
// before a parser rewrites it, and split it into names as the parsers do:
// commas and whitespace separate.
#include "driver/slips.h"

#include <utility>

#include "driver/message.h"

namespace {

void warn(const slip_finder& f, run_error w) {
    if (f.warnings != nullptr) f.warnings->push_back(std::move(w));
}

bool separates(char c) { return c == ',' || is_blank_char(static_cast<unsigned char>(c)); }

// The next name of text from *pos on, or an empty view at the end; *pos
// moves past it.
std::string_view next_token(std::string_view text, std::size_t* pos) {
    std::size_t k = *pos;
    while (k < text.size() && separates(text[k])) ++k;
    const std::size_t start = k;
    while (k < text.size() && !separates(text[k])) ++k;
    *pos = k;
    return text.substr(start, k - start);
}

}  // namespace

void check_schema_line(slip_finder* f, std::int64_t line, std::string_view text) {
    std::size_t pos = 0;
    for (std::string_view token; !(token = next_token(text, &pos)).empty();) {
        const auto offset = static_cast<std::size_t>(token.data() - text.data());
        const std::size_t arrow = token.find("->");
        if (!f->arrow_in_schema && arrow != std::string_view::npos) {
            f->arrow_in_schema = true;
            warn(*f, at_column(f->file, line, text, offset + arrow,
                               "'->' in a schema line: the blank line that ends the schemas is "
                               "probably missing"));
        }
        const std::size_t parenthesis = token.find_first_of("()");
        if (!f->parenthesis_in_name && parenthesis != std::string_view::npos) {
            f->parenthesis_in_name = true;
            warn(*f, at_column(f->file, line, text, offset + parenthesis,
                               "schema name '" + std::string(token) +
                                   "' holds a parenthesis: write the attributes only, as in "
                                   "A,B,C"));
        }
    }
}

void check_schema_section(slip_finder* f, const workspace& ws, std::int64_t line) {
    if (ws.schema_list.empty())
        warn(*f, at_line(f->file, line, "no schemas: an empty decomposition is never lossless"));
}

void check_dependency_line(slip_finder* f, const workspace& ws, std::int64_t line,
                           std::string_view text) {
    const std::string copy(text);  // find_arrow reads a NUL-terminated text
    std::size_t length = 0;
    const char* found = find_arrow(copy.c_str(), &length);
    if (f->arrow_before_name || found == nullptr) return;
    const auto arrow = static_cast<std::size_t>(found - copy.c_str());
    auto is_attribute = [&ws](std::string_view token) {
        return !token.empty() && token.size() <= max_name_length && find_attribute(ws, token) >= 0;
    };
    // "->>" also reads as "->" before a name that starts with '>'.
    std::size_t pos = arrow + 2;
    const std::string_view swallowed = next_token(text, &pos);
    if (length == 3 && is_attribute(swallowed)) {
        f->arrow_before_name = true;
        warn(*f, at_column(f->file, line, text, arrow,
                           "'->>' read as the arrow of a multivalued dependency, not as '->' "
                           "followed by the attribute '" +
                               std::string(swallowed) + "' (write '-> " + std::string(swallowed) +
                               "' for that)"));
        return;
    }
    pos = arrow + length;
    const std::string_view first = next_token(text, &pos);
    if (first.empty() || first[0] != '>' || !is_attribute(first)) return;
    f->arrow_before_name = true;
    warn(*f, at_column(f->file, line, text, static_cast<std::size_t>(first.data() - text.data()),
                       length == 3
                           ? "read as '->>' followed by the attribute '" + std::string(first) +
                                 "', a multivalued dependency"
                           : "read as '->' followed by the attribute '" + std::string(first) +
                                 "', a functional dependency (write '->>' for a multivalued one)"));
}

void check_note(slip_finder* f, const workspace& ws, std::int64_t line, std::string_view text) {
    const std::size_t arrow = text.find("->");
    if (f->arrow_in_notes || !ws.dependency_list.empty() || arrow == std::string_view::npos) return;
    f->arrow_in_notes = true;
    warn(*f, at_column(f->file, line, text, arrow,
                       "this note holds '->' but no dependency was read: is there a second "
                       "blank line before the dependencies?"));
}
