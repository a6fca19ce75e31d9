// The web page's engine, run natively: the report of an input held in memory
// is the command line's report of the same bytes, the verdict document is
// the explanation's verdict and warnings, and a refused input gives the
// error document with the command line's message and line.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "web/engine.h"

namespace {

TEST(web_engine, report_bytes_is_the_command_line_report_of_every_example) {
    const std::string examples = source_dir() + "/examples/";
    for (const std::string& file : directory_entries(examples)) {
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".txt") != 0) continue;
        const std::string name = file.substr(0, file.size() - 4);
        EXPECT_EQ(report_bytes(read_file(examples + file)), read_file(examples + name + ".report"))
            << name;
    }
}

// The verdict document holds the explanation's own verdict and warnings.
TEST(web_engine, verdict_json_is_the_head_of_the_explanation) {
    const std::string examples = source_dir() + "/examples/";
    std::vector<std::string> inputs = {"A,B\nB,C\n\nB -> C\n", "R(A,B)\nB,C\n\nB -> C\n", ""};
    for (const std::string& file : directory_entries(examples))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".txt") == 0)
            inputs.push_back(read_file(examples + file));
    for (const std::string& input : inputs) {
        const nlohmann::json verdict = nlohmann::json::parse(verdict_json(input));
        const nlohmann::json explanation = nlohmann::json::parse(explain_json(input));
        for (const char* field : {"format_version", "input", "lossless", "verdict", "warnings"})
            EXPECT_EQ(verdict.at(field), explanation.at(field)) << field << " of " << input;
    }
}

TEST(web_engine, a_refused_input_gives_the_error_document) {
    const struct {
        const char* name;
        std::string input;
        nlohmann::json line;
        int column;  // 0: the message has none
        const char* message;
    } cases[] = {
        {"unknown attribute", "A,B\nB,C\n\nB -> C\nA -> D\n", 5, 6,
         "unknown attribute 'D' (in no schema)"},
        {"UTF-16",
         "\xff\xfe"
         "A",
         1, 0, "UTF-16 input; save the file as UTF-8 or Latin-1"},
    };
    for (const auto& c : cases) {
        const nlohmann::json doc = nlohmann::json::parse(report_bytes(c.input));
        nlohmann::json expected = {
            {"error", {{"file", "input"}, {"line", c.line}, {"message", c.message}}}};
        if (c.column != 0) expected["error"]["column"] = c.column;
        EXPECT_EQ(doc, expected) << c.name;
    }
}

}  // namespace
