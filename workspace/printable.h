// How bytes from the input or the command line are shown: the one rule for
// names, paths and copies of input lines in error messages and warnings, and
// for names in the explanation, text and JSON alike, so that what is shown
// is always valid UTF-8, stays on its line, reaches the terminal as text and
// never as a command, and shows what the bytes are.
//
// The rule, piece by piece from the start of the text:
//   - printable ASCII (0x20 to 0x7e) but the backslash is shown as it is;
//   - a well-formed UTF-8 character (shortest form, no surrogate, at most
//     U+10FFFF) that prints something is shown as it is, so a Cyrillic A
//     prints as itself;
//   - a well-formed UTF-8 character that prints nothing or only blank
//     space (the no-break, zero-width and other Unicode spaces, the
//     direction and format marks, the byte-order mark) is shown in a
//     message as its code point, <U+00A0>, so that it can be seen; in a
//     name of the explanation it is shown as it is, since a tableau's
//     heading is the name itself and the messages already point it out;
//   - every other byte is shown as a \xHH escape of two lower-case hex
//     digits: control bytes, DEL, the backslash (so that an escape in the
//     text cannot be taken for one of ours), C1 control characters raw or
//     in UTF-8, and bytes of no well-formed UTF-8 character.
#ifndef LOSSLESS_JOIN_WORKSPACE_PRINTABLE_H
#define LOSSLESS_JOIN_WORKSPACE_PRINTABLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// One piece of a text as it is shown.
struct shown_piece {
    std::size_t length = 0;  // bytes of the text it stands for, at least 1
    char text[12] = {};      // what is shown, NUL-terminated
    std::size_t width = 0;   // terminal columns that text takes
};

// Where the text is shown, which decides how a character that prints
// nothing is shown.
enum class shown_in {
    message,      // as its code point
    explanation,  // as it is
};

// The piece of text that starts at byte k (k < text.size()), shown in a
// message unless where says otherwise.
shown_piece next_shown_piece(std::string_view text, std::size_t k,
                             shown_in where = shown_in::message);

// text shown by the rule above in a message.
std::string printable(std::string_view text);

// A name shown by the rule above in the explanation.
std::string display_name(std::string_view name);

// Writes text, shown by the rule above, to out; allocates nothing.
void put_printable(std::string_view text, std::FILE* out);

// The code point of the well-formed UTF-8 character at the start of text,
// with its length in *length; or -1 with *length 0 when text does not start
// with one (an ASCII byte is a character of length 1).
long utf8_code_point(std::string_view text, std::size_t* length);

#endif
