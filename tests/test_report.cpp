// The report's text made from the input's bytes: the copy made in pieces of
// any size is the copy made at once (a line end or a NUL byte may fall on a
// piece's edge), and the text made in memory is the expected report of every
// fixture and example, the same that the command line writes.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "driver/report.h"
#include "test_support.h"

namespace {

// The report of input made in pieces of piece bytes.
std::string report_in_pieces(const std::string& input, std::size_t piece, bool verdict) {
    std::string out;
    report_copy copy;
    for (std::size_t k = 0; k < input.size(); k += piece)
        report_copy_bytes(&copy, std::string_view(input).substr(k, piece), &out);
    report_copy_end(&copy, verdict, &out);
    return out;
}

TEST(report_text, pieces_of_any_size_give_the_same_copy) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string input;
        std::string copy;  // the report without the verdict
    } cases[] = {
        {"no bytes", "", "\n"},
        {"one line without a line end", "A,B", "A,B\n\n"},
        {"one line end", "A,B\n", "A,B\n\n"},
        {"two line ends", "A,B\n\n", "A,B\n\n"},
        {"three line ends are kept", "A,B\n\n\n", "A,B\n\n\n"},
        {"a NUL byte cuts its line", "A,B\0junk\nB\n"s, "A,B\nB\n\n"},
        {"a line that starts with NUL is empty", "A\n\0x\n"s, "A\n\n"},
        {"a NUL byte at the end", "A\n\0"s, "A\n\n"},
        {"NUL bytes and line ends mixed", "\0\0\n\0\nA\0\n\n"s, "\n\nA\n\n"},
        {"carriage returns are copied", "A,B\r\n\r\nB -> A\r\n", "A,B\r\n\r\nB -> A\r\n\n"},
    };
    for (const auto& c : cases) {
        for (const bool verdict : {true, false}) {
            const std::string expected =
                c.copy + (verdict ? "vesztes\xe9gmentes" : "nem vesztes\xe9gmentes");
            EXPECT_EQ(report_text(c.input, verdict), expected) << c.name;
            for (std::size_t piece = 1; piece <= 4; ++piece)
                EXPECT_EQ(report_in_pieces(c.input, piece, verdict), expected)
                    << c.name << ", pieces of " << piece;
        }
    }
}

// True when report ends with the lossy verdict.
bool says_lossy(const std::string& report) {
    const std::string lossy = lossy_text;
    return report.size() >= lossy.size() &&
           report.compare(report.size() - lossy.size(), lossy.size(), lossy) == 0;
}

TEST(report_text, every_fixture_and_example_report) {
    const std::string fixtures = source_dir() + "/tests/fixtures/";
    for (const std::string& name : directory_entries(fixtures)) {
        const std::string input = read_file(fixtures + name + "/input");
        const std::string report = read_file(fixtures + name + "/report");
        EXPECT_EQ(report_text(input, !says_lossy(report)), report) << name;
    }
    const std::string examples = source_dir() + "/examples/";
    for (const std::string& file : directory_entries(examples)) {
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".txt") != 0) continue;
        const std::string name = file.substr(0, file.size() - 4);
        const std::string input = read_file(examples + file);
        const std::string report = read_file(examples + name + ".report");
        EXPECT_EQ(report_text(input, !says_lossy(report)), report) << name;
    }
}

}  // namespace
