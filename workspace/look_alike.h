// Characters that look like the input's syntax but are not: arrows other
// than "->", separators that do not separate (a semicolon, a no-break or
// zero-width space, a fullwidth comma), and letters of other scripts that
// look like Latin ones. The parsers' messages and the reader's warnings use
// them to say what was probably meant; nothing here changes how a line is
// read.
#ifndef LOSSLESS_JOIN_WORKSPACE_LOOK_ALIKE_H
#define LOSSLESS_JOIN_WORKSPACE_LOOK_ALIKE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A piece of a text: its byte offset and length (0 when there is none).
struct text_piece {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The first thing in text that looks like an arrow but is not "->": the
// characters U+2192, U+21D2, U+27F6 and U+27F9, "=>" (with the '=' signs
// before it), "-->" (with the '-' signs before it) and U+2212 (a minus
// sign) followed by '>'.
text_piece find_arrow_look_alike(std::string_view text);

// The first character of name that probably was meant to separate names: a
// semicolon, a no-break space (U+00A0, U+2007, U+202F), a zero-width
// character (U+200B, U+200C, U+200D, U+2060, U+FEFF) or a fullwidth comma
// (U+FF0C). *what is set to its description, "a semicolon" and so on.
text_piece find_stray_separator(std::string_view name, const char** what);

// name as compared when looking for the name probably meant: letters of
// other scripts that look like Latin ones (Cyrillic and Greek capitals and
// small letters such as U+0410, the fullwidth Latin letters) as those Latin
// letters, and ASCII letters in lower case.
std::string folded_name(std::string_view name);

// The message for an arrow look-alike: "'=>' is not an arrow here: write ->".
std::string not_an_arrow(std::string_view look_alike);

// The name of the sorted table that name, which is not in it, was probably
// meant to be, as a compiler suggests one for a misspelt name: the same but
// for the braces, parentheses, quotes or semicolons around it, for case or
// for letters that look alike (folded_name); or, for a name that a
// semicolon or a fullwidth comma splits into names of the table, those
// names joined by commas. Empty when there is none.
std::string meant_name(const std::vector<std::string>& table, std::string_view name);

#endif
