// How text is shown: the one rule for names, paths and copies of input
// lines in messages, and for names in the explanation.
#include <gtest/gtest.h>

#include <string>

#include "workspace/printable.h"

namespace {

// The explanation shows a name as a message does, but for a character that
// prints nothing, which it shows as it is (in_explanation, where set).
TEST(printable, shows_printable_text_as_it_is_and_every_other_byte_visibly) {
    struct {
        const char* name;
        std::string in;
        std::string shown;
        const char* in_explanation = nullptr;
    } cases[] = {
        {"ASCII", "emp_id (A,B) -> C", "emp_id (A,B) -> C"},
        {"two-byte characters", "\xc3\xa9v", "\xc3\xa9v"},
        {"Cyrillic A", "\xd0\x90", "\xd0\x90"},
        {"three and four bytes", "\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"fullwidth comma",
         "A\xef\xbc\x8c"
         "B",
         "A\xef\xbc\x8c"
         "B"},
        {"Latin-1 e-acute", "caf\xe9", "caf\\xe9"},
        {"a character cut short", "a\xe6\x97", "a\\xe6\\x97"},
        {"a continuation byte alone", "\x80x", "\\x80x"},
        {"overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"C0 controls and DEL", "a\x1b[2J\t\n\x7f", "a\\x1b[2J\\x09\\x0a\\x7f"},
        {"C1 control, raw and in UTF-8", "a\x85\xc2\x85", "a\\x85\\xc2\\x85"},
        {"backslash", "a\\x41", "a\\x5cx41"},
        {"no-break space",
         "A\xc2\xa0"
         "B",
         "A<U+00A0>B",
         "A\xc2\xa0"
         "B"},
        {"zero-width space", "A\xe2\x80\x8b", "A<U+200B>", "A\xe2\x80\x8b"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "A",
         "<U+202E>A",
         "\xe2\x80\xae"
         "A"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "A",
         "<U+FEFF>A",
         "\xef\xbb\xbf"
         "A"},
        {"a tag character", "\xf3\xa0\x80\x81", "<U+E0001>", "\xf3\xa0\x80\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.in), c.shown);
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        put_printable(c.in, f);
        std::rewind(f);
        std::string written(64, '\0');
        written.resize(std::fread(&written[0], 1, written.size(), f));
        std::fclose(f);
        EXPECT_EQ(written, c.shown);
        EXPECT_EQ(display_name(c.in), c.in_explanation != nullptr ? c.in_explanation : c.shown);
    }
}

}  // namespace
