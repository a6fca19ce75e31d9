// End-to-end tests: the real binary on fixture inputs, its command line, and
// the errors an input's content can cause. Each directory under
// tests/fixtures holds an input and the report expected for it, byte for
// byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string lossless = "veszt\xe9gmentes";
const std::string lossy = "nem veszt\xe9gmentes";

TEST(fixtures, every_report_matches_byte_for_byte) {
    std::vector<std::string> names = directory_entries(source_dir() + "/tests/fixtures");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string base = source_dir() + "/tests/fixtures/" + name;
        std::string expected;
        ASSERT_TRUE(read_file(base + "/report", &expected));
        scratch_dir dir;
        run_result r = run_tool({base + "/input", dir / "report"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / "report"), expected);
    }
}

TEST(command_line, usage_help_and_version) {
    struct {
        std::vector<std::string> args;
        int status;
        bool on_stdout;
        std::string starts_with;
    } cases[] = {
        {{}, 2, false, "usage: lossless-join INPUT REPORT\n"},
        {{"input-only"}, 2, false, "usage: lossless-join INPUT REPORT\n"},
        {{"--help"}, 0, true, "usage: lossless-join INPUT REPORT\n"},
        {{"--version"}, 0, true, "lossless-join 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        const std::string& shown = c.on_stdout ? r.out : r.err;
        const std::string& silent = c.on_stdout ? r.err : r.out;
        EXPECT_EQ(shown.compare(0, c.starts_with.size(), c.starts_with), 0) << shown;
        EXPECT_EQ(silent, "");
    }
}

TEST(command_line, arguments_after_the_report_are_ignored) {
    scratch_dir dir;
    write_file(dir / "in", "A,B\nB,C\n\nB -> C\n");
    run_result r = run_tool({dir / "in", dir / "report", dir / "third", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(dir / "report"), "A,B\nB,C\n\nB -> C\n\n" + lossless);
    EXPECT_FALSE(file_exists(dir / "third"));
}

TEST(command_line, dash_dash_help_with_a_second_argument_is_an_input_path) {
    scratch_dir dir;
    run_result r = run_tool({"--help", dir / "report"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lossless-join: --help: No such file or directory\n");
}

// Input whose content is refused: status 1, one line on stderr, and no report
// (or an existing report left exactly as it was).
TEST(input_errors, are_reported_by_line_and_leave_the_report_alone) {
    const std::string long_line(262144, 'x');
    const std::string longest_line(262143, ' ');
    struct {
        const char* name;
        std::string input;
        std::string message;  // after "lossless-join: INPUT"
    } cases[] = {
        {"unknown attribute on the left", "A,B\n\nA,X -> B\n",
         ":3: unknown attribute 'X' (in no schema)"},
        {"unknown attribute on the right", "A,B\n\nA -> B\nA -> C\n",
         ":4: unknown attribute 'C' (in no schema)"},
        {"second arrow on the right", "A,B,C\n\nA -> B -> C\n",
         ":3: unknown attribute '->' (in no schema)"},
        {"control bytes are escaped", "A\n\nA -> \x1b[2J\n",
         ":3: unknown attribute '\\x1b[2J' (in no schema)"},
        {"line without arrow", "A,B\n\nA B\n", ":3: dependency without '->'"},
        {"line of commas", "A,B\n\n,,\n", ":3: dependency without '->'"},
        {"arrow split by a comma", "A,B\n\nA -,> B\n", ":3: dependency without '->'"},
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
        run_result r = run_tool({input, dir / "fresh"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lossless-join: " + input + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(dir / "fresh"));

        write_file(dir / "old", "previous report\n");
        r = run_tool({input, dir / "old"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "old"), "previous report\n");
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
