// End-to-end tests: the real binary on fixture inputs, its command line, and
// the errors an input's content can cause. Each directory under
// tests/fixtures holds an input and the report expected for it, byte for
// byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The verdicts as the input format defines them: "veszteségmentes" and
// "nem veszteségmentes", single-byte text with e-acute as the byte 0xE9, 15
// and 19 bytes long. Spelled here byte by byte, apart from the program.
const unsigned char lossless_bytes[15] = {0x76, 0x65, 0x73, 0x7a, 0x74, 0x65, 0x73, 0xe9,
                                          0x67, 0x6d, 0x65, 0x6e, 0x74, 0x65, 0x73};
const unsigned char lossy_bytes[19] = {0x6e, 0x65, 0x6d, 0x20, 0x76, 0x65, 0x73, 0x7a, 0x74, 0x65,
                                       0x73, 0xe9, 0x67, 0x6d, 0x65, 0x6e, 0x74, 0x65, 0x73};
const std::string lossless(reinterpret_cast<const char*>(lossless_bytes), sizeof lossless_bytes);
const std::string lossy(reinterpret_cast<const char*>(lossy_bytes), sizeof lossy_bytes);

// Runs the binary on input text; returns the report, or "" after a failed
// run (the failure is the caller's to check through *r).
std::string report_for(const std::string& input, run_result* r) {
    scratch_dir dir;
    write_file(dir / "in", input);
    *r = run_tool({dir / "in", dir / "report"});
    return read_file(dir / "report");
}

TEST(verdict, both_texts_are_written_byte_for_byte) {
    ASSERT_EQ(lossless.size(), 15U);
    ASSERT_EQ(lossy.size(), 19U);
    run_result r;
    EXPECT_EQ(report_for("A,B\nB,C\n\nB -> C\n", &r), "A,B\nB,C\n\nB -> C\n\n" + lossless);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(report_for("A,B\nB,C\n", &r), "A,B\nB,C\n\n" + lossy);
    EXPECT_EQ(r.status, 0);
}

// The closing line ends: the copy is followed by line ends until it ends
// with one empty line (none when it already ends with two or more empty
// lines), and the report never ends with a line end.
TEST(verdict, follows_the_copy_after_exactly_the_closing_line_ends) {
    const std::string body = "A,B\nB,C\n\nB -> C";
    struct {
        const char* name;
        std::string input;
        std::string report;
    } cases[] = {
        {"a line feed after the last line", body + "\n", body + "\n\n" + lossless},
        {"no line feed after the last line", body, body + "\n\n" + lossless},
        {"two line feeds", body + "\n\n", body + "\n\n" + lossless},
        {"three line feeds", body + "\n\n\n", body + "\n\n\n" + lossless},
        {"empty input", "", "\n" + lossy},
        {"a last line of two spaces", "A,B\n\nA -> B\n  ", "A,B\n\nA -> B\n  \n\n" + lossless},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_result r;
        EXPECT_EQ(report_for(c.input, &r), c.report);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Inputs that once gave the wrong verdict without a word: each must give the
// right verdict or be refused with a message naming the line.
TEST(verdict, inputs_that_could_flip_it_give_the_right_verdict_or_an_error) {
    const std::string name30(30, 'n');
    const std::string token31 = "customer_shipping_address_line1";
    const std::string huge(5000, 'h');
    struct {
        const char* name;
        std::string input;
        std::string verdict;  // empty when refused
        std::string message;  // after "lossless-join: INPUT", when refused
    } cases[] = {
        {"UTF-8 byte-order mark before the first name",
         "\xef\xbb\xbf"
         "A,B\nA,C\n\nA -> C\n",
         lossless, ""},
        {"UTF-8 byte-order mark alone on the first line", "\xef\xbb\xbf\n", lossy, ""},
        {"byte-order mark bytes later in the file are name bytes",
         "A,B\n\xef\xbb\xbf"
         "A,C\n\nA -> C\n",
         lossy, ""},
        {"UTF-16 little-endian",
         std::string("\xff\xfe"
                     "A\0,\0B\0\n\0",
                     10),
         "", ":1: UTF-16 input; save the file as UTF-8 or Latin-1"},
        {"UTF-16 big-endian", std::string("\xfe\xff\0A\0,\0B\0\n", 10), "",
         ":1: UTF-16 input; save the file as UTF-8 or Latin-1"},
        {"a name of exactly 30 bytes",
         "A," + name30 + "\n" + name30 + ",B\n\n" + name30 + " -> B\n", lossless, ""},
        {"a 31-byte name on the left of a dependency", "A,B\nB,C\n\n" + token31 + " -> B\n", "",
         ":4:1: name '" + token31 + "' is longer than 30 bytes (31 bytes)\n" + token31 +
             " -> B\n^"},
        {"a 31-byte name on the right of a dependency", "A,B\nB,C\n\nB -> C " + token31 + "\n", "",
         ":4:8: name '" + token31 + "' is longer than 30 bytes (31 bytes)\nB -> C " + token31 +
             "\n       ^"},
        {"a 31-byte name in a schema line", "A,B\nB," + token31 + ",C\n\nB -> C\n", "",
         ":2:3: name '" + token31 + "' is longer than 30 bytes (31 bytes)\nB," + token31 +
             ",C\n  ^"},
        {"a very long token is shortened in the message", "A\n" + huge + "\n", "",
         ":2:1: name '" + std::string(40, 'h') + "...' is longer than 30 bytes (5000 bytes)\n" +
             std::string(160, 'h') + "...\n^"},
        {"long tokens after the dependencies are notes", "A,B\n\nA -> B\n\n" + token31 + "\n",
         lossless, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string input = dir / "in";
        write_file(input, c.input);
        run_result r = run_tool({input, dir / "report"});
        if (c.verdict.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "lossless-join: " + input + c.message + "\n");
            EXPECT_FALSE(file_exists(dir / "report"));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            // The report copies the input byte for byte, the mark included.
            const std::string report = read_file(dir / "report");
            EXPECT_EQ(report.compare(0, c.input.size(), c.input), 0);
            EXPECT_EQ(report.substr(report.size() - c.verdict.size()), c.verdict);
            EXPECT_LE(report.size() - c.verdict.size() - c.input.size(), 2U);
        }
    }
}

// A fixture may also hold "warnings": what the run prints on standard
// error, with INPUT standing for the input's path.
TEST(fixtures, every_report_matches_byte_for_byte) {
    std::vector<std::string> names = directory_entries(source_dir() + "/tests/fixtures");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const std::string base = source_dir() + "/tests/fixtures/" + name;
        std::string warnings = read_file(base + "/warnings");
        for (std::size_t at; (at = warnings.find("INPUT")) != std::string::npos;)
            warnings.replace(at, 5, base + "/input");
        expect_golden_report(base + "/input", base + "/report", warnings);
    }
}

// The command line, run by run: argv, what stdin holds (piped), and what
// must come of it: exit status, stdout, stderr and the files of the working
// directory, which starts with "in" alone. The usage and help texts are
// checked by their first lines; stdout of "(help)" means the help text.
TEST(command_line, each_command_line_does_what_it_says) {
    const std::string in_text = "A,B\nB,C\n\nB -> C\n";
    const std::string report = in_text + "\n" + lossless;
    const std::string usage = "usage: lossless-join INPUT REPORT\n"
                              "       lossless-join --explain [--json] INPUT\n"
                              "Try 'lossless-join --help' for more information.\n";
    const std::string help = "(help)";
    const std::string explanation = "(explanation)";
    using files = std::vector<std::pair<std::string, std::string>>;
    struct {
        std::vector<std::string> args;
        const char* stdin_text;  // null: stdin is /dev/null
        int status;
        std::string out;
        std::string err;
        files after;  // every file of the directory after the run, with its content
    } cases[] = {
        {{}, nullptr, 2, "", "lossless-join: missing INPUT and REPORT\n" + usage, {}},
        {{"in"}, nullptr, 2, "", "lossless-join: missing REPORT after 'in'\n" + usage, {}},
        {{"--explain"}, nullptr, 2, "", "lossless-join: missing INPUT\n" + usage, {}},
        {{"--explain", "in", "extra"},
         nullptr,
         2,
         "",
         "lossless-join: extra operand 'extra'\n" + usage,
         {}},
        {{"--help"}, nullptr, 0, help, "", {}},
        {{"-h"}, nullptr, 0, help, "", {}},
        {{"--version"}, nullptr, 0, "lossless-join 1.1.0\n", "", {}},
        {{"-V"}, nullptr, 0, "lossless-join 1.1.0\n", "", {}},
        // --help and --version win wherever they stand, over anything else.
        {{"in", "out", "--help"}, nullptr, 0, help, "", {}},
        {{"--help", "out"}, nullptr, 0, help, "", {}},
        {{"--bogus", "--help"}, nullptr, 0, help, "", {}},
        {{"in", "-V", "out"}, nullptr, 0, "lossless-join 1.1.0\n", "", {}},
        // Unknown options are usage errors, and nothing is read or written.
        {{"--bogus", "in", "out"},
         nullptr,
         2,
         "",
         "lossless-join: unrecognized option '--bogus'\n" + usage,
         {}},
        {{"in", "out", "-x"}, nullptr, 2, "", "lossless-join: invalid option -- 'x'\n" + usage, {}},
        {{"--help=yes"},
         nullptr,
         2,
         "",
         "lossless-join: option '--help' doesn't allow an argument\n" + usage,
         {}},
        // Options among the operands, in any order.
        {{"in", "--explain"}, nullptr, 0, explanation, "", {}},
        {{"in", "out", "third", "fourth"},
         nullptr,
         0,
         "",
         "lossless-join: warning: ignoring extra operand 'third'\n"
         "lossless-join: warning: ignoring extra operand 'fourth'\n",
         {{"out", report}}},
        // A report named like an option, after -- or as ./-x.
        {{"--", "in", "-x"}, nullptr, 0, "", "", {{"-x", report}}},
        {{"in", "./-x"}, nullptr, 0, "", "", {{"-x", report}}},
        {{"--", "--help", "out"},
         nullptr,
         1,
         "",
         "lossless-join: --help: No such file or directory\n",
         {}},
        // - is standard input as INPUT, standard output as REPORT.
        {{"-", "out"}, in_text.c_str(), 0, "", "", {{"out", report}}},
        {{"in", "-"}, nullptr, 0, report, "", {}},
        {{"-", "-"}, in_text.c_str(), 0, report, "", {}},
        {{"--explain", "-"}, in_text.c_str(), 0, explanation, "", {}},
        // A device may be both the input and the report: it is read whole
        // first.
        {{"/dev/null", "/dev/null"},
         nullptr,
         0,
         "",
         "lossless-join: /dev/null:1: warning: no schemas: an empty decomposition is never "
         "lossless\n",
         {}},
        {{"-", "out"},
         "A,B\n\nA -> C\n",
         1,
         "",
         "lossless-join: standard input:3:6: unknown attribute 'C' (in no schema)\n"
         "A -> C\n"
         "     ^\n",
         {}},
        {{"-", "out"},
         "A,B\nB -> C\n",
         0,
         "",
         "lossless-join: standard input:2:3: warning: '->' in a schema line: the blank line that "
         "ends the schemas is probably missing\n"
         "B -> C\n"
         "  ^\n",
         {{"out", "A,B\nB -> C\n\n" + lossy}}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE("lossless-join" + shown);
        scratch_dir dir;
        write_file(dir / "in", in_text);
        run_options options;
        options.cwd = dir.path;
        options.stdin_piped = c.stdin_text != nullptr;
        if (c.stdin_text != nullptr) options.stdin_text = c.stdin_text;
        const run_result r = run_tool(c.args, options);
        EXPECT_EQ(r.status, c.status);
        if (c.out == help) {
            EXPECT_EQ(r.out.compare(0, 34, "usage: lossless-join INPUT REPORT\n"), 0) << r.out;
            EXPECT_NE(r.out.find("Exit status"), std::string::npos);
        } else if (c.out == explanation) {
            EXPECT_EQ(r.out.compare(0, 8, "Columns "), 0) << r.out;
            EXPECT_NE(r.out.find("Hungarian: veszt"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, c.err);
        files after;
        for (const std::string& name : directory_entries(dir.path))
            if (name != "in") after.emplace_back(name, read_file(dir / name));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(read_file(dir / "in"), in_text);
    }
}

// The help must read the same on any terminal: plain printable ASCII, with
// the verdicts' e-acute described rather than written.
TEST(command_line, help_is_plain_ascii_and_names_both_verdicts) {
    run_result r = run_tool({"--help"});
    ASSERT_EQ(r.status, 0);
    for (char ch : r.out) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte 0x" << std::hex << int{c};
    }
    EXPECT_NE(r.out.find("0xE9"), std::string::npos);
    EXPECT_NE(r.out.find("\"vesztes\" e-acute \"gmentes\""), std::string::npos);
    EXPECT_NE(r.out.find("\"nem vesztes\" e-acute"), std::string::npos);
}

// Input whose content is refused: status 1, one line on stderr, and no report
// (or an existing report left exactly as it was). --explain refuses it with
// the same message and prints nothing.
TEST(input_errors, are_reported_by_line_and_leave_the_report_alone) {
    const std::string long_line(262144, 'x');
    const std::string longest_line(262143, ' ');
    const char* const paren = ":1:2: warning: schema name 'R(A' holds a parenthesis: write the "
                              "attributes only, as in A,B,C\nR(A,B,C)\n ^";
    struct {
        const char* name;
        std::string input;
        std::string message;  // after "lossless-join: INPUT"
        // A warning printed before it (after "lossless-join: INPUT"), or null.
        const char* warning = nullptr;
    } cases[] = {
        {"unknown attribute on the left", "A,B\n\nA,X -> B\n",
         ":3:3: unknown attribute 'X' (in no schema)\nA,X -> B\n  ^"},
        {"unknown attribute on the right", "A,B\n\nA -> B\nA -> C\n",
         ":4:6: unknown attribute 'C' (in no schema)\nA -> C\n     ^"},
        {"second arrow on the right", "A,B,C\n\nA -> B -> C\n",
         ":3:8: unknown attribute '->' (in no schema)\nA -> B -> C\n       ^"},
        {"control bytes are escaped", "A\n\nA -> \x1b[2J\n",
         ":3:6: unknown attribute '\\x1b[2J' (in no schema)\nA -> \\x1b[2J\n     ^"},
        {"printable UTF-8 is shown as it is", "A,B\n\n\xd0\x90 -> B\n",
         ":3:1: unknown attribute '\xd0\x90' (in no schema); did you mean 'A'?\n\xd0\x90 -> B\n^"},
        // Errors that point at the slip: an arrow look-alike is named as
        // such (and the line is not taken for a schema cut off by a blank
        // line), an unknown attribute that is a known one but for case,
        // braces, quotes, a semicolon or a look-alike letter is suggested.
        {"an arrow from a slide", "A,B\n\nA \xe2\x86\x92 B\n",
         ":3:3: '\xe2\x86\x92' is not an arrow here: write ->\nA \xe2\x86\x92 B\n  ^"},
        {"=>", "A,B\n\nA => B\n", ":3:3: '=>' is not an arrow here: write ->\nA => B\n  ^"},
        {"-->", "A,B\n\nA --> B\n", ":3:3: '-->' is not an arrow here: write ->\nA --> B\n  ^"},
        {"a Unicode minus", "A,B\n\nA \xe2\x88\x92> B\n",
         ":3:3: '\xe2\x88\x92>' is not an arrow here: write ->\nA \xe2\x88\x92> B\n  ^"},
        {"a look-alike after the arrow", "A,B,C\n\nA -> B \xe2\x9f\xb6 C\n",
         ":3:8: '\xe2\x9f\xb6' is not an arrow here: write ->\nA -> B \xe2\x9f\xb6 C\n       ^"},
        {"wrong case", "A,B\n\nA -> b\n",
         ":3:6: unknown attribute 'b' (in no schema); did you mean 'B'?\nA -> b\n     ^"},
        {"braces", "A,B,C\n\n{A,B} -> C\n",
         ":3:1: unknown attribute '{A' (in no schema); did you mean 'A'?\n{A,B} -> C\n^"},
        {"quotes", "A,B\n\n\"A\" -> B\n",
         ":3:1: unknown attribute '\"A\"' (in no schema); did you mean 'A'?\n\"A\" -> B\n^"},
        {"typographic quotes",
         "A,B\n\nA -> \xe2\x80\x98"
         "B\xe2\x80\x99\n",
         ":3:6: unknown attribute '\xe2\x80\x98"
         "B\xe2\x80\x99' (in no schema); did you mean "
         "'B'?\nA -> \xe2\x80\x98"
         "B\xe2\x80\x99\n     ^"},
        {"a semicolon after a name", "A,B\n\nA -> B;\n",
         ":3:6: unknown attribute 'B;' (in no schema); did you mean 'B'?\nA -> B;\n     ^"},
        {"a semicolon between names", "A,B,C\n\nA;B -> C\n",
         ":3:1: unknown attribute 'A;B' (in no schema); did you mean 'A,B'?\nA;B -> C\n^"},
        {"a Greek capital alpha", "A,B\n\n\xce\x91 -> B\n",
         ":3:1: unknown attribute '\xce\x91' (in no schema); did you mean 'A'?\n\xce\x91 -> B\n^"},
        {"a Cyrillic letter in a longer name", "emp_id,name\n\n\xd0\xb5mp_id -> name\n",
         ":3:1: unknown attribute '\xd0\xb5mp_id' (in no schema); did you mean 'emp_id'?\n"
         "\xd0\xb5mp_id -> name\n^"},
        {"line without arrow", "A,B\n\nA -> B\nA B\n", ":4:1: dependency without '->'\nA B\n^"},
        {"line of commas", "A,B\n\nA -> B\n,,\n", ":4:1: dependency without '->'\n,,\n^"},
        {"arrow split by a comma", "A,B\n\nA -> B\nA -,> B\n",
         ":4:1: dependency without '->'\nA -,> B\n^"},
        // The first line after the schemas without an arrow is most often a
        // schema cut off from the others by a blank line: say where they
        // ended.
        {"schemas cut by a blank line", "A,B\n\nB,C\n\nB -> C\n",
         ":3:1: dependency without '->' (the schemas ended at the blank line 2)\nB,C\n^"},
        {"a blank first line before the schemas", "\nA,B\nB,C\n\nB -> C\n",
         ":2:1: dependency without '->' (the schemas ended at the blank line 1)\nA,B\n^",
         ":1: warning: no schemas: an empty decomposition is never lossless"},
        // Schemas in the notation R(A,B,C): the names read are R(A, B and C).
        {"an attribute hidden in R(A", "R(A,B,C)\n\nA -> B\n",
         ":3:1: unknown attribute 'A' (in no schema, but inside the schema name 'R(A')\nA -> B\n^",
         paren},
        {"an attribute hidden in C)", "R(A,B,C)\n\nB -> C\n",
         ":3:6: unknown attribute 'C' (in no schema, but inside the schema name 'C)')\nB -> C\n"
         "     ^",
         paren},
        {"long schema line", "A\n" + long_line + "\n\n", ":2: line longer than 262143 characters"},
        {"long dependency line", "A\n\n" + long_line, ":3: line longer than 262143 characters"},
        {"long line after the dependencies", "A\n\n->\n\nnotes\n" + long_line + "\nmore\n",
         ":6: line longer than 262143 characters"},
        {"long blank line", "A\n" + longest_line + " \n", ":2: line longer than 262143 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        std::string input = dir / "in";
        write_file(input, c.input);
        const std::string err =
            (c.warning == nullptr ? "" : "lossless-join: " + input + c.warning + "\n") +
            "lossless-join: " + input + c.message + "\n";
        run_result r = run_tool({input, dir / "fresh"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(dir / "fresh"));

        r = run_tool({"--explain", input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");

        write_file(dir / "old", "previous report\n");
        r = run_tool({input, dir / "old"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "old"), "previous report\n");
    }
}

// An error at a place in a line: FILE:LINE:COLUMN (bytes from 1), the line
// as it is shown, and a caret under the column's character as the terminal
// shows the line: tabs copied, an invisible character as its <U+XXXX>, a wide
// character two columns, a long line cut around the column.
TEST(input_errors, put_a_caret_under_the_column_as_the_line_is_shown) {
    struct {
        const char* name;
        std::string input;
        std::string message;       // after "lossless-join: INPUT"
        std::string warning = {};  // printed before it, after "lossless-join: INPUT"
    } cases[] = {
        {"a tab before the column", "A,B\n\n\tA -> X\n",
         ":3:7: unknown attribute 'X' (in no schema)\n\tA -> X\n\t     ^"},
        {"a no-break space before the column",
         "A\xc2\xa0"
         "B\n\nA\xc2\xa0"
         "B -> X\n",
         ":3:9: unknown attribute 'X' (in no schema)\nA<U+00A0>B -> X\n" + std::string(14, ' ') +
             "^",
         ":1:2: warning: 'A<U+00A0>B' holds a no-break space, read as part of the name; separate "
         "names with commas or spaces\nA<U+00A0>B\n ^"},
        {"a wide character before the column", "\xe6\x97\xa5,B\n\n\xe6\x97\xa5 -> X\n",
         ":3:8: unknown attribute 'X' (in no schema)\n\xe6\x97\xa5 -> X\n      ^"},
        {"CRLF line ends", "A,B\r\n\r\nA -> X\r\n",
         ":3:6: unknown attribute 'X' (in no schema)\nA -> X\n     ^"},
        {"a long line", "A\n\nA ->" + std::string(300, ' ') + "X\n",
         ":3:305: unknown attribute 'X' (in no schema)\n..." + std::string(80, ' ') + "X\n" +
             std::string(83, ' ') + "^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string input = dir / "in";
        write_file(input, c.input);
        const run_result r = run_tool({input, dir / "report"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, (c.warning.empty() ? "" : "lossless-join: " + input + c.warning + "\n") +
                             "lossless-join: " + input + c.message + "\n");
    }
}

// Slips that leave the input valid but decide something else than was
// probably meant: each gets one warning, at its first line, and the report
// is exactly the one the input gives without any warning (its copy, the
// closing line ends, the verdict), with exit status 0.
TEST(input_slips, get_a_warning_and_change_nothing_else) {
    const std::string in_schemas = "'->' in a schema line: the blank line that ends the schemas "
                                   "is probably missing";
    const std::string empty = "no schemas: an empty decomposition is never lossless";
    const std::string second_blank = "this note holds '->' but no dependency was read: is there a "
                                     "second blank line before the dependencies?";
    const std::string parenthesis = "' holds a parenthesis: write the attributes only, as in A,B,C";
    // A first spelling followed by hundreds of other names before the second.
    std::string names = "N0";
    for (int k = 1; k < 300; ++k) names += ",N" + std::to_string(k);
    struct {
        const char* name;
        std::string input;
        std::vector<std::string> warnings;  // after "lossless-join: INPUT"
        std::string report;
    } cases[] = {
        {"no blank line before the dependencies",
         "A,B\nB,C\nB -> C\n",
         {":3:3: warning: " + in_schemas + "\nB -> C\n  ^"},
         "A,B\nB,C\nB -> C\n\n" + lossy},
        {"an arrow without spaces in a schema line",
         "A,B\nB,C\nB->C\nC->A\n",
         {":3:2: warning: " + in_schemas + "\nB->C\n ^"},
         "A,B\nB,C\nB->C\nC->A\n\n" + lossy},
        {"two blank lines before the dependencies",
         "A,B\nB,C\n\n\nB -> C\n",
         {":5:3: warning: " + second_blank + "\nB -> C\n  ^"},
         "A,B\nB,C\n\n\nB -> C\n\n" + lossy},
        {"a blank first line and no schemas",
         "\n\nA -> B\n",
         {":1: warning: " + empty, ":3:3: warning: " + second_blank + "\nA -> B\n  ^"},
         "\n\nA -> B\n\n" + lossy},
        {"the notation R(A,B,C) with no dependency",
         "R(A,B,C)\nC,D\n",
         {":1:2: warning: schema name 'R(A" + parenthesis + "\nR(A,B,C)\n ^"},
         "R(A,B,C)\nC,D\n\n" + lossy},
        {"only the first name with a parenthesis is told",
         "S(A)\nT(B)\n\n",
         {":1:2: warning: schema name 'S(A)" + parenthesis + "\nS(A)\n ^"},
         "S(A)\nT(B)\n\n" + lossy},
        {"an empty input", "", {":1: warning: " + empty}, "\n" + lossy},
        {"only blank lines", "\n\n\n", {":1: warning: " + empty}, "\n\n\n" + lossy},
        // Notes with an arrow after real dependencies are notes.
        {"an arrow in the notes after dependencies",
         "A,B\nB,C\n\nB -> C\n\nA -> C\n",
         {},
         "A,B\nB,C\n\nB -> C\n\nA -> C\n\n" + lossless},
        // An attribute may really be called ->; after the blank line the
        // arrow is read as an arrow.
        {"a schema line of one name with an arrow in it",
         "A,->\n\n->\n",
         {":1:3: warning: " + in_schemas + "\nA,->\n  ^"},
         "A,->\n\n->\n\n" + lossless},
        // The habits of exercise sheets, slides and chat messages.
        {"a comment line among the schemas",
         "# schemas of the shop\nA,B\nB,C\n\nB -> C\n",
         {":1:1: warning: '#' does not start a comment: the line is read as a schema of the "
          "attributes '#', 'schemas', 'of', ...; write notes after the dependencies and a blank "
          "line\n# schemas of the shop\n^"},
         "# schemas of the shop\nA,B\nB,C\n\nB -> C\n\n" + lossy},
        {"a // comment line",
         "A,B\n// from the lecture\nB,C\n",
         {":2:1: warning: '//' does not start a comment: the line is read as a schema of the "
          "attributes '//', 'from', 'the', ...; write notes after the dependencies and a blank "
          "line\n// from the lecture\n^"},
         "A,B\n// from the lecture\nB,C\n\n" + lossy},
        {"schemas named R1: and R2:",
         "R1: A,B\nR2: B,C\n\nB -> C\n",
         {":1:1: warning: 'R1:' is read as an attribute, not as the schema's name; write its "
          "attributes only: A,B\nR1: A,B\n^"},
         "R1: A,B\nR2: B,C\n\nB -> C\n\n" + lossy},
        {"a schema named with =",
         "A,B\nR2 = B,C\n",
         {":2:1: warning: 'R2 =' is read as attributes, not as the schema's name; write its "
          "attributes only: B,C\nR2 = B,C\n^"},
         "A,B\nR2 = B,C\n\n" + lossy},
        {"two names that differ only in case",
         "StudentId,name\nstudentId,grade\n\nStudentId -> name\n",
         {":2:1: warning: 'studentId' and 'StudentId' (line 1) differ only in case: they are two "
          "attributes; write one spelling for one\nstudentId,grade\n^"},
         "StudentId,name\nstudentId,grade\n\nStudentId -> name\n\n" + lossy},
        {"two names that differ only in case, hundreds of names apart",
         names + "\nX,Y\nZ,n5\n",
         {":3:3: warning: 'n5' and 'N5' (line 1) differ only in case: they are two "
          "attributes; write one spelling for one\nZ,n5\n  ^"},
         names + "\nX,Y\nZ,n5\n\n" + lossy},
        {"two names that differ only in case on one line, capitals second",
         "Ab,AB\nC\n",
         {":1:4: warning: 'AB' and 'Ab' (line 1) differ only in case: they are two attributes; "
          "write one spelling for one\nAb,AB\n   ^"},
         "Ab,AB\nC\n\n" + lossy},
        {"set notation",
         "{A,B,C}\n{A,B}\n",
         {":1:1: warning: '{A' is read as an attribute, brace included; write A,B,C without "
          "braces\n{A,B,C}\n^"},
         "{A,B,C}\n{A,B}\n\n" + lossy},
        {"textbook notation, every schema compact",
         "ABC\nAB\nBC\n",
         {":1:1: warning: 'ABC' is read as one attribute; write A,B,C for three\nABC\n^"},
         "ABC\nAB\nBC\n\n" + lossy},
        {"textbook notation among single letters, told in line order",
         "A,B\nBC\nC,b\n\nB -> C\n",
         {":2:1: warning: 'BC' is read as one attribute; write B,C for two\nBC\n^",
          ":3:3: warning: 'b' and 'B' (line 1) differ only in case: they are two attributes; "
          "write one spelling for one\nC,b\n  ^"},
         "A,B\nBC\nC,b\n\nB -> C\n\n" + lossy},
        {"an arrow from a slide and no blank line",
         "A,B\nB,C\nB \xe2\x86\x92 C\n",
         {":3:3: warning: '\xe2\x86\x92' is not an arrow here: write ->, after the blank line "
          "that ends the schemas\nB \xe2\x86\x92 C\n  ^"},
         "A,B\nB,C\nB \xe2\x86\x92 C\n\n" + lossy},
        {"a long arrow and no blank line",
         "A,B\nB,C\nB --> C\n",
         {":3:4: warning: " + in_schemas + "\nB --> C\n   ^",
          ":3:3: warning: '-->' is not an arrow here: write ->, after the blank line that ends "
          "the schemas\nB --> C\n  ^"},
         "A,B\nB,C\nB --> C\n\n" + lossy},
        {"a Unicode minus in an arrow",
         "A,B\nB \xe2\x88\x92> C\n",
         {":2:3: warning: '\xe2\x88\x92>' is not an arrow here: write ->, after the blank line "
          "that ends the schemas\nB \xe2\x88\x92> C\n  ^"},
         "A,B\nB \xe2\x88\x92> C\n\n" + lossy},
        {"a semicolon after a name",
         "A,B;\nB,C\n\nB -> C\n",
         {":1:4: warning: 'B;' holds a semicolon, read as part of the name; separate names with "
          "commas or spaces\nA,B;\n   ^"},
         "A,B;\nB,C\n\nB -> C\n\n" + lossy},
        {"a no-break space between names",
         "A\xc2\xa0"
         "B,C\n",
         {":1:2: warning: 'A<U+00A0>B' holds a no-break space, read as part of the name; "
          "separate names with commas or spaces\nA<U+00A0>B,C\n ^"},
         "A\xc2\xa0"
         "B,C\n\n" +
             lossless},
        {"a zero-width space after a name",
         "A,B\xe2\x80\x8b\nB,C\n",
         {":1:4: warning: 'B<U+200B>' holds a zero-width character, read as part of the name; "
          "separate names with commas or spaces\nA,B<U+200B>\n   ^"},
         "A,B\xe2\x80\x8b\nB,C\n\n" + lossy},
        {"a fullwidth comma",
         "A\xef\xbc\x8c"
         "B\nB,C\n",
         {":1:2: warning: 'A\xef\xbc\x8c"
          "B' holds a fullwidth comma, read as part of the name; separate names with commas or "
          "spaces\nA\xef\xbc\x8c"
          "B\n ^"},
         "A\xef\xbc\x8c"
         "B\nB,C\n\n" +
             lossy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const std::string input = dir / "in";
        write_file(input, c.input);
        std::string err;
        for (const std::string& w : c.warnings) err += "lossless-join: " + input + w + "\n";
        run_result r = run_tool({input, dir / "report"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(read_file(dir / "report"), c.report);
        // --explain tells the same, on standard error.
        r = run_tool({"--explain", input});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, err);
    }
}

// Inputs close to the slips that are what their writers meant: no warning.
// And exercises as textbooks and courses publish them, written in the input
// format: none of them gets a warning either.
TEST(input_slips, near_misses_and_published_exercises_stay_silent) {
    struct {
        const char* name;
        std::string input;
    } cases[] = {
        // Near misses.
        {"a name with capitals after an underscore",
         "item,price_EUR\nprice_EUR,price_HUF\n\nprice_EUR -> price_HUF\n"},
        {"a capital letter and a digit", "A1,A2\nA2,A3\n\nA2 -> A3\n"},
        {"a lower-case name of two letters", "id,name\nid,email\n\nid -> name\n"},
        {"two capitals among other names", "ID,name\nID,email\n\nID -> name\n"},
        {"one compact name that is the only schema", "ABC\n"},
        {"one-letter schemas", "A,B\nC\n"},
        {"a note after the dependencies holding #", "A,B\nB,C\n\nB -> C\n\n# B is the key\n"},
        {"a note after the dependencies holding ->",
         "A,B\nB,C\n\nB -> C\n\n// so A -> C holds too\n"},
        {"# inside a name", "S#,SNAME\nS#,P#,QTY\n\nS# -> SNAME\n"},
        {"a colon inside a name", "start:time,room\nroom,end:time\n"},
        {"a minus inside a name", "A-B,C\n\nA-B -> C\n"},
        {"an arrow without spaces", "A,B\nB,C\n\nB->C\n"},
        // Published exercises.
        {"Ullman's five schemas over A to E",
         "A,D\nA,B\nB,E\nC,D,E\nA,E\n\nA -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n"},
        {"the lending schema",
         "branch_name, branch_city, assets\nloan_number, branch_name, amount\n"
         "customer_name, loan_number\n\nbranch_name -> branch_city, assets\n"
         "loan_number -> amount, branch_name\n"},
        {"EMP_PROJ into third normal form",
         "Ssn, Ename\nPnumber, Pname, Plocation\nSsn, Pnumber, Hours\n\nSsn -> Ename\n"
         "Pnumber -> Pname, Plocation\nSsn, Pnumber -> Hours\n"},
        {"EMP_PROJ split on Plocation",
         "Ename, Plocation\nSsn, Pnumber, Hours, Pname, Plocation\n\nSsn -> Ename\n"
         "Pnumber -> Pname, Plocation\nSsn, Pnumber -> Hours\n"},
        {"the same in capitals",
         "SSN,ENAME\nPNUMBER,PNAME,PLOCATION\nSSN,PNUMBER,HOURS\n\nSSN -> ENAME\n"
         "PNUMBER -> PNAME,PLOCATION\nSSN,PNUMBER -> HOURS\n"},
        {"suppliers and parts",
         "S#, SNAME, STATUS, CITY\nS#, P#, QTY\n\nS# -> SNAME, STATUS, CITY\nS#, P# -> QTY\n"},
        {"movies", "title, year, length, genre, studioName\ntitle, year, starName\n\n"
                   "title, year -> length, genre, studioName\n"},
        {"hourly employees", "ssn, name, lot, rating, hours_worked\nrating, hourly_wages\n\n"
                             "ssn -> name, lot, rating, hours_worked\nrating -> hourly_wages\n"},
        {"contracts CSJDPQV",
         "S,D,P\nC,S,J,D,Q,V\n\nC -> S,J,D,P,Q,V\nJ,P -> C\nS,D -> P\nJ -> S\n"},
        {"R(A,B,C) into AB and BC", "A,B\nB,C\n\nB -> C\n"},
        {"lower-case letters", "a,b\nb,c\n\nb -> c\n"},
        {"numbered attributes", "A1,A2,A3\nA3,A4,A5\n\nA3 -> A4,A5\n"},
        {"accented names",
         "n\xc3\xa9v, lakc\xc3\xadm\nlakc\xc3\xadm, ir\xc3\xa1ny\xc3\xadt\xc3\xb3sz\xc3\xa1m\n\n"
         "lakc\xc3\xadm -> ir\xc3\xa1ny\xc3\xadt\xc3\xb3sz\xc3\xa1m\n"},
        {"CRLF line ends", "A,B\r\nB,C\r\n\r\nB -> C\r\n"},
        {"tabs between names", "A\tB\nB\tC\n\nB\t->\tC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "in", c.input);
        const run_result r = run_tool({dir / "in", dir / "report"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

TEST(input_limits, a_line_of_exactly_262143_characters_is_read) {
    scratch_dir dir;
    std::string input = "A," + std::string(262141, ',') + "\n\n->\n";
    write_file(dir / "in", input);
    run_result r = run_tool({dir / "in", dir / "report"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "report"), input + "\n" + lossless);
}

TEST(report, replaces_an_existing_report_and_leaves_no_other_file) {
    scratch_dir dir;
    write_file(dir / "in", "A,B\nC,D\n\nA -> B\n");
    write_file(dir / "report", std::string(10000, 'o'));
    run_result r = run_tool({dir / "in", dir / "report"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "report"), "A,B\nC,D\n\nA -> B\n\n" + lossy);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in", "report"}));
}

}  // namespace
