// The look-alikes' tables. The letters are those that print like a Latin
// letter in common fonts; a name is compared through them only to suggest
// what was meant, never to read it.
#include "workspace/look_alike.h"

#include <algorithm>
#include <cstring>

#include "workspace/printable.h"

namespace {

struct look_alike_letter {
    long code;
    char latin;
};

// Cyrillic and Greek letters that look like Latin ones.
const look_alike_letter letters[] = {
    {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'},
    {0x041a, 'K'}, {0x041c, 'M'}, {0x041d, 'H'}, {0x041e, 'O'}, {0x0420, 'P'}, {0x0421, 'C'},
    {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043e, 'o'}, {0x0440, 'p'},
    {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'},
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
    {0x039a, 'K'}, {0x039c, 'M'}, {0x039d, 'N'}, {0x039f, 'O'}, {0x03a1, 'P'}, {0x03a4, 'T'},
    {0x03a5, 'Y'}, {0x03a7, 'X'}, {0x03bf, 'o'},
};

// The arrows that are single characters, in UTF-8.
const char* const arrow_characters[] = {
    "\xe2\x86\x92",   // U+2192 rightwards arrow
    "\xe2\x87\x92",   // U+21D2 rightwards double arrow
    "\xe2\x9f\xb6",   // U+27F6 long rightwards arrow
    "\xe2\x9f\xb9",   // U+27F9 long rightwards double arrow
    "\xe2\x88\x92>",  // U+2212 minus sign, then '>'
};

}  // namespace

namespace {

// False when text holds none of the look-alike arrows: each either starts
// with the byte 0xe2 or ends with a '>' after '=' or "--". One pass over a
// line, where looking for each arrow in turn takes several.
bool may_hold_arrow_look_alike(std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\xe2') return true;
        if (c == '>' && k > 0 &&
            (text[k - 1] == '=' || (k > 1 && text[k - 1] == '-' && text[k - 2] == '-')))
            return true;
    }
    return false;
}

}  // namespace

text_piece find_arrow_look_alike(std::string_view text) {
    if (!may_hold_arrow_look_alike(text)) return {};
    text_piece found;
    found.offset = text.size();
    const auto take = [&found](std::size_t offset, std::size_t length) {
        if (offset < found.offset) found = {offset, length};
    };
    for (const char* arrow : arrow_characters) {
        const std::size_t at = text.find(arrow);
        if (at != std::string_view::npos) take(at, std::strlen(arrow));
    }
    for (const char* ascii : {"=>", "-->"}) {
        std::size_t at = text.find(ascii);
        if (at == std::string_view::npos) continue;
        std::size_t end = at + std::strlen(ascii);
        while (at > 0 && text[at - 1] == ascii[0]) --at;
        take(at, end - at);
    }
    if (found.length == 0) found.offset = 0;
    return found;
}

text_piece find_stray_separator(std::string_view name, const char** what) {
    for (std::size_t k = 0; k < name.size();) {
        if (name[k] == ';') {
            *what = "a semicolon";
            return {k, 1};
        }
        if (static_cast<unsigned char>(name[k]) < 0x80) {  // ASCII: nothing else here
            ++k;
            continue;
        }
        std::size_t length = 0;
        const long code = utf8_code_point(name.substr(k), &length);
        if (length == 0) {
            ++k;
            continue;
        }
        if (code == 0x00a0 || code == 0x2007 || code == 0x202f)
            *what = "a no-break space";
        else if (code == 0x200b || code == 0x200c || code == 0x200d || code == 0x2060 ||
                 code == 0xfeff)
            *what = "a zero-width character";
        else if (code == 0xff0c)
            *what = "a fullwidth comma";
        else {
            k += length;
            continue;
        }
        return {k, length};
    }
    return {};
}

std::string folded_name(std::string_view name) {
    std::string folded;
    for (std::size_t k = 0; k < name.size();) {
        std::size_t length = 0;
        const long code = utf8_code_point(name.substr(k), &length);
        char latin = 0;
        if (code >= 0 && code < 0x80) latin = static_cast<char>(code);
        if (code >= 0xff21 && code <= 0xff3a) latin = static_cast<char>('A' + (code - 0xff21));
        if (code >= 0xff41 && code <= 0xff5a) latin = static_cast<char>('a' + (code - 0xff41));
        for (const look_alike_letter& l : letters)
            if (l.code == code) latin = l.latin;
        if (latin >= 'A' && latin <= 'Z') latin = static_cast<char>(latin - 'A' + 'a');
        if (latin != 0) {
            folded += latin;
        } else {
            const std::size_t n = length == 0 ? 1 : length;
            folded.append(name.substr(k, n));
        }
        k += length == 0 ? 1 : length;
    }
    return folded;
}

std::string not_an_arrow(std::string_view look_alike) {
    return "'" + std::string(look_alike) + "' is not an arrow here: write ->";
}

namespace {

// name without the framing characters a name is often written with: braces,
// parentheses, quotes (ASCII and typographic) and semicolons.
std::string_view unframed(std::string_view name) {
    static const char* const framing[] = {"{",
                                          "}",
                                          "(",
                                          ")",
                                          "'",
                                          "\"",
                                          ";",
                                          "`",
                                          "\xe2\x80\x98",
                                          "\xe2\x80\x99",
                                          "\xe2\x80\x9c",
                                          "\xe2\x80\x9d"};
    for (bool cut = true; cut && !name.empty();) {
        cut = false;
        for (const char* f : framing) {
            const std::size_t n = std::strlen(f);
            if (name.size() >= n && name.compare(0, n, f) == 0) {
                name.remove_prefix(n);
                cut = true;
            }
            if (name.size() >= n && name.compare(name.size() - n, n, f) == 0) {
                name.remove_suffix(n);
                cut = true;
            }
        }
    }
    return name;
}

// The name of the table that name stands for but for framing, case and
// look-alike letters, or null.
const std::string* single_meant(const std::vector<std::string>& table, std::string_view name) {
    name = unframed(name);
    if (name.empty()) return nullptr;
    auto exact = std::lower_bound(table.begin(), table.end(), name,
                                  [](const std::string& a, std::string_view b) { return a < b; });
    if (exact != table.end() && *exact == name) return &*exact;
    const std::string folded = folded_name(name);
    for (const std::string& known : table)
        if (folded_name(known) == folded) return &known;
    return nullptr;
}

}  // namespace

std::string meant_name(const std::vector<std::string>& table, std::string_view name) {
    if (const std::string* one = single_meant(table, name)) return *one;
    // A list run together: A;B or A，B.
    std::string list;
    std::size_t pieces = 0;
    for (std::string_view rest = name; !rest.empty();) {
        std::size_t cut = rest.size();
        std::size_t width = 0;
        for (const char* separator : {";", "\xef\xbc\x8c"}) {
            const std::size_t at = rest.find(separator);
            if (at < cut) {
                cut = at;
                width = std::strlen(separator);
            }
        }
        const std::string_view piece = rest.substr(0, cut);
        rest.remove_prefix(std::min(rest.size(), cut + width));
        if (unframed(piece).empty()) continue;
        const std::string* known = single_meant(table, piece);
        if (known == nullptr) return std::string();
        list += (pieces++ == 0 ? "" : ",") + *known;
    }
    return pieces >= 2 ? list : std::string();
}
