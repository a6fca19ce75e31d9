// The slips' checks. They look at a line's text as it stands in the input,
// before a parser rewrites it, and split it into names as the parsers do:
// commas and whitespace separate. Each warning says what was read and what
// was probably meant.
#include "driver/slips.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "driver/message.h"
#include "workspace/look_alike.h"

namespace {

void warn(const slip_finder& f, run_error w) {
    if (f.warnings == nullptr) return;
    // After the warnings of its line and of the lines before it.
    auto later = std::upper_bound(
        f.warnings->begin(), f.warnings->end(), w.line,
        [](std::int64_t line, const run_error& other) { return line < other.line; });
    f.warnings->insert(later, std::move(w));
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

// The names of text, as views into it, into *tokens.
void tokens_of(std::string_view text, std::vector<std::string_view>* tokens) {
    tokens->clear();
    std::size_t pos = 0;
    for (std::string_view token; !(token = next_token(text, &pos)).empty();)
        tokens->push_back(token);
}

std::size_t offset_in(std::string_view text, std::string_view token) {
    return static_cast<std::size_t>(token.data() - text.data());
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// names joined by commas, each without the braces, parentheses or '=' that
// frame it, the empty ones left out.
std::string bare_list(const std::vector<std::string_view>& names) {
    std::string list;
    for (std::string_view name : names) {
        while (!name.empty() && (name.front() == '{' || name.front() == '(' || name.front() == '='))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == '}' || name.back() == ')')) name.remove_suffix(1);
        if (name.empty()) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_capital(c) || (c >= 'a' && c <= 'z'); }

// A name of two or more capital letters and nothing else, such as ABC.
bool is_compact(std::string_view name) {
    return name.size() >= 2 && std::all_of(name.begin(), name.end(), is_capital);
}

std::string count_word(std::size_t n) {
    static const char* const words[] = {"zero", "one",   "two",   "three", "four", "five",
                                        "six",  "seven", "eight", "nine",  "ten"};
    return n < sizeof words / sizeof words[0] ? words[n] : std::to_string(n);
}

// What one pass over a line finds of the bytes the checks look for. Most
// lines hold none of them, and the pass costs less than the checks.
struct line_marks {
    // Something check_line() may warn about: one of the bytes # / : = { } ;
    // or a byte of a character beyond ASCII, or "--" (of "-->").
    bool may_slip = false;
    bool arrow = false;        // "->"
    bool parenthesis = false;  // '(' or ')'
};

// The bytes line_marks looks at: 1 for a slip's, 2 for a parenthesis, 4 for
// '-', whose next byte tells.
constexpr std::array<unsigned char, 256> byte_marks = [] {
    std::array<unsigned char, 256> marks{};
    for (const char c : {'#', '/', ':', '=', '{', '}', ';'})
        marks[static_cast<unsigned char>(c)] = 1;
    for (std::size_t c = 0x80; c < 0x100; ++c) marks[c] = 1;
    marks['('] = 2;
    marks[')'] = 2;
    marks['-'] = 4;
    return marks;
}();

line_marks marks_of(std::string_view text) {
    line_marks m;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char mark = byte_marks[static_cast<unsigned char>(text[k])];
        if (mark == 0) continue;
        if (mark == 1) m.may_slip = true;
        if (mark == 2) m.parenthesis = true;
        if (mark == 4 && k + 1 < text.size()) {
            if (text[k + 1] == '-') m.may_slip = true;
            if (text[k + 1] == '>') m.arrow = true;
        }
    }
    return m;
}

// The checks that schema and dependency lines share: a comment, a
// schema's name before the names, braces, an arrow that is not "->", a
// separator that does not separate. in_schema tells which section; marks
// are text's.
void check_line(slip_finder* f, std::int64_t line, std::string_view text,
                const std::vector<std::string_view>& tokens, bool in_schema,
                const line_marks& marks) {
    if (tokens.empty() || !marks.may_slip) return;
    const std::string_view first = tokens[0];
    const std::string_view comment_start =
        first.substr(0, first.compare(0, 2, "//") == 0 ? 2 : first.compare(0, 1, "#") == 0);
    if (!f->comment && !comment_start.empty()) {
        f->comment = true;
        std::string names;
        for (std::size_t k = 0; k < tokens.size() && k < 4; ++k)
            names += (k == 0 ? "" : ", ") + (k == 3 ? std::string("...") : quoted(tokens[k]));
        warn(*f, at_column(f->file, line, text, offset_in(text, first),
                           quoted(comment_start) + " does not start a comment: the line is read " +
                               (in_schema ? "as a schema of the attributes "
                                          : "as a dependency of the attributes ") +
                               names + "; write notes after the dependencies and a blank line"));
    }
    // R1: A,B  or  R1 = A,B  or  R1=A,B
    std::size_t label_tokens = 0;  // tokens that make the label
    std::string_view rest_of_first;
    const std::size_t equals = first.find('=');
    if (first.size() >= 2 && first.back() == ':') {
        label_tokens = 1;
    } else if (first.size() >= 2 && equals != std::string_view::npos && equals > 0) {
        label_tokens = 1;
        rest_of_first = first.substr(equals + 1);
    } else if (tokens.size() >= 2 && tokens[1].front() == '=') {
        label_tokens = 2;
    }
    if (!in_schema || !comment_start.empty()) label_tokens = 0;
    // The names that were probably meant: those after the label, if any.
    const auto meant = [&]() {
        std::vector<std::string_view> names;
        if (!rest_of_first.empty()) names.push_back(rest_of_first);
        if (label_tokens == 2) names.push_back(tokens[1]);
        names.insert(names.end(), tokens.begin() + static_cast<std::ptrdiff_t>(label_tokens),
                     tokens.end());
        return names;
    };
    if (!f->label && label_tokens > 0) {
        f->label = true;
        const std::string_view last = tokens[label_tokens - 1];
        const std::string_view label = text.substr(
            offset_in(text, first), offset_in(text, last) + last.size() - offset_in(text, first));
        const std::string bare = bare_list(meant());
        warn(*f, at_column(f->file, line, text, offset_in(text, first),
                           quoted(label) +
                               (label_tokens == 2 ? " is read as attributes"
                                                  : " is read as an attribute") +
                               ", not as the schema's name; write its attributes only" +
                               (bare.empty() ? "" : ": " + bare)));
    }
    for (const std::string_view token : tokens) {
        const bool opens = token.front() == '{';
        if (f->brace) break;
        if (!opens && token.back() != '}') continue;
        f->brace = true;
        const std::string bare = bare_list(meant());
        warn(*f,
             at_column(f->file, line, text, offset_in(text, token) + (opens ? 0 : token.size() - 1),
                       quoted(token) + " is read as an attribute, brace included; write " +
                           (in_schema && !bare.empty() ? bare : std::string("the names")) +
                           " without braces"));
    }
    const text_piece arrow = find_arrow_look_alike(text);
    if (!f->arrow_look_alike && arrow.length > 0) {
        f->arrow_look_alike = true;
        warn(*f, at_column(f->file, line, text, arrow.offset,
                           quoted(text.substr(arrow.offset, arrow.length)) +
                               " is not an arrow here: write ->" +
                               (in_schema ? ", after the blank line that ends the schemas" : "")));
    }
    for (const std::string_view token : tokens) {
        if (f->stray_separator) break;
        const char* what = nullptr;
        const text_piece stray = find_stray_separator(token, &what);
        if (stray.length == 0) continue;
        f->stray_separator = true;
        warn(*f, at_column(f->file, line, text, offset_in(text, token) + stray.offset,
                           quoted(token) + " holds " + what +
                               ", read as part of the name; separate names with commas or "
                               "spaces"));
    }
}

// A hash of name's lower-case form (FNV-1a).
std::uint64_t folded_hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL;
    for (char c : name) {
        if (is_capital(c)) c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return h;
}

bool same_but_for_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (is_capital(x) ? x - 'A' + 'a' : x) == (is_capital(y) ? y - 'A' + 'a' : y);
           });
}

// The tag of a name whose lower-case form hashes to h: both halves of the
// hash, which also give its home slot.
std::uint32_t spelling_tag(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

// The slot of name, of tag tag, in table (a power of two in size, not full)
// of the names of names: the slot of the name entered there that differs
// from it only in case, or the empty slot where it goes.
std::size_t spelling_slot(const std::vector<spelling>& table, const std::deque<std::string>& names,
                          std::string_view name, std::uint32_t tag) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t k = tag & mask;; k = (k + 1) & mask) {
        const spelling& e = table[k];
        if (e.name_plus_one == 0) return k;
        if (e.tag == tag && same_but_for_case(names[e.name_plus_one - 1], name)) return k;
    }
}

// The first-seen number of the name entered in f's table that differs from
// names[k] only in case, entering names[k] when there is none; true in
// *entered then.
std::size_t enter_spelling(slip_finder* f, const std::deque<std::string>& names, std::size_t k,
                           bool* entered) {
    std::vector<spelling>& table = f->spellings;
    if (2 * (f->spelling_count + 1) > table.size()) {
        std::vector<spelling> grown(table.empty() ? 64 : 2 * table.size());
        const std::size_t mask = grown.size() - 1;
        for (const spelling& e : table) {
            if (e.name_plus_one == 0) continue;
            std::size_t at = e.tag & mask;
            while (grown[at].name_plus_one != 0) at = (at + 1) & mask;
            grown[at] = e;
        }
        table.swap(grown);
    }
    const std::string& name = names[k];
    const std::uint32_t tag = spelling_tag(folded_hash(name));
    spelling& slot = table[spelling_slot(table, names, name, tag)];
    *entered = slot.name_plus_one == 0;
    if (*entered) {
        slot = spelling{static_cast<std::uint32_t>(k + 1), tag};
        ++f->spelling_count;
    }
    return slot.name_plus_one - 1;
}

bool has_lower_case(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The first-seen number of the schema name before number k that differs
// from names[k] only in case, or -1 when there is none, in which case a name
// with a lower-case letter is entered in f's table. Of two names that differ
// only in case one has a lower-case letter (two without one would be the
// same name), so the table holds only those, and the earlier name of a name
// with one may also be that name in capitals, found in the section's index:
// names of capitals and digits, as most generated inputs have, cost a scan.
std::int64_t earlier_spelling(slip_finder* f, const schema_section& section, std::size_t k) {
    const std::string& name = section.names[k];
    if (!has_lower_case(name)) {
        if (f->spelling_count == 0) return -1;
        const std::uint32_t tag = spelling_tag(folded_hash(name));
        const spelling& e = f->spellings[spelling_slot(f->spellings, section.names, name, tag)];
        return static_cast<std::int64_t>(e.name_plus_one) - 1;
    }
    std::string capitals = name;
    for (char& c : capitals)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto same = section.index.find(capitals);
    if (same != section.index.end() && static_cast<std::size_t>(same->second) < k)
        return same->second;
    bool entered = false;
    const std::size_t first = enter_spelling(f, section.names, k, &entered);
    return entered ? -1 : static_cast<std::int64_t>(first);
}

// The line on which the schema name of first-seen number k was first seen.
std::int64_t first_line_of(const slip_finder& f, std::size_t k) {
    const auto after =
        std::upper_bound(f.name_lines.begin(), f.name_lines.end(), k,
                         [](std::size_t name, const names_line& e) { return name < e.first_name; });
    return std::prev(after)->line;
}

// Two schema names that differ only in case, among the names new with this
// line.
void check_case(slip_finder* f, std::int64_t line, std::string_view text,
                const schema_section& section, std::size_t first_new) {
    const std::deque<std::string>& names = section.names;
    if (f->case_only || first_new >= names.size()) return;
    f->name_lines.push_back(names_line{first_new, line});
    for (std::size_t k = first_new; k < names.size(); ++k) {
        const std::string& name = names[k];
        const std::int64_t first = earlier_spelling(f, section, k);
        if (first < 0) continue;
        f->case_only = true;
        const std::string& other = names[static_cast<std::size_t>(first)];
        std::size_t offset = 0;
        for (const std::string_view token : f->tokens)
            if (token == name) {
                offset = offset_in(text, token);
                break;
            }
        warn(*f, at_column(f->file, line, text, offset,
                           quoted(name) + " and " + quoted(other) + " (line " +
                               std::to_string(first_line_of(*f, static_cast<std::size_t>(first))) +
                               ") differ only in case: they are two attributes; write one "
                               "spelling for one"));
        std::vector<spelling>().swap(f->spellings);
        std::vector<names_line>().swap(f->name_lines);
        return;
    }
}

// Schemas written as one name of capital letters, which textbooks use for
// sets of one-letter attributes: ABC for A, B and C.
void note_compact(slip_finder* f, std::int64_t line, std::string_view text,
                  const std::vector<std::string_view>& tokens) {
    ++f->schemas;
    if (tokens.size() == 1 && is_compact(tokens[0])) {
        if (f->compact_schemas++ > 0) return;
        const std::string_view name = tokens[0];
        std::string letters;
        for (char c : name) letters += (letters.empty() ? "" : ",") + std::string(1, c);
        f->compact = at_column(f->file, line, text, offset_in(text, name),
                               quoted(name) + " is read as one attribute; write " + letters +
                                   " for " + count_word(name.size()));
        return;
    }
    for (const std::string_view token : tokens) {
        f->other_names = true;
        if (token.size() != 1 || !is_letter(token[0])) f->other_names_single_letters = false;
    }
}

}  // namespace

void check_schema_line(slip_finder* f, std::int64_t line, std::string_view text,
                       const schema_section& section, std::size_t first_new) {
    tokens_of(text, &f->tokens);
    const std::vector<std::string_view>& tokens = f->tokens;
    // Names hold no separator, so a line without "->" or parentheses has no
    // name with them.
    const line_marks marks = marks_of(text);
    for (const std::string_view token : tokens) {
        if (!marks.arrow && !marks.parenthesis) break;
        const auto offset = offset_in(text, token);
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
    check_line(f, line, text, tokens, true, marks);
    check_case(f, line, text, section, first_new);
    note_compact(f, line, text, tokens);
}

void check_schema_section(slip_finder* f, const workspace& ws, std::int64_t line) {
    if (ws.schema_list.empty())
        warn(*f, at_line(f->file, line, "no schemas: an empty decomposition is never lossless"));
    const bool all_compact = f->compact_schemas == f->schemas && f->schemas >= 2;
    const bool among_letters = f->other_names && f->other_names_single_letters;
    if (f->compact_schemas > 0 && (all_compact || among_letters)) warn(*f, std::move(f->compact));
    std::vector<spelling>().swap(f->spellings);
}

void check_parsed_dependency_line(slip_finder* f, std::int64_t line, std::string_view text) {
    const line_marks marks = marks_of(text);
    if (!marks.may_slip) return;
    tokens_of(text, &f->tokens);
    check_line(f, line, text, f->tokens, false, marks);
}

void check_dependency_line(slip_finder* f, const workspace& ws, std::int64_t line,
                           std::string_view text) {
    // The arrow as find_arrow() finds it: the first "->", with a '>' after it
    // for "->>".
    const std::size_t arrow = text.find("->");
    if (f->arrow_before_name || arrow == std::string_view::npos) return;
    const std::size_t length = arrow + 2 < text.size() && text[arrow + 2] == '>' ? 3 : 2;
    auto is_attribute = [&ws](std::string_view token) {
        return !token.empty() && token.size() <= max_name_length && find_attribute(ws, token) >= 0;
    };
    // "->>" also reads as "->" before a name that starts with '>'.
    std::size_t pos = arrow + 2;
    const std::string_view swallowed = length == 3 ? next_token(text, &pos) : std::string_view();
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
    while (pos < text.size() && separates(text[pos])) ++pos;
    if (pos == text.size() || text[pos] != '>') return;  // the next name does not start so
    const std::string_view first = next_token(text, &pos);
    if (!is_attribute(first)) return;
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
