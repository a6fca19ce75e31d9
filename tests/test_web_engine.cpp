// The web page's engine, run natively: the report of an input held in memory
// is the command line's report of the same bytes, the verdict document is
// the explanation's verdict and warnings, and a refused input gives the
// error document with the command line's message and line.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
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

// The address space this process has mapped, in bytes (0 when unknown).
std::uint64_t mapped_bytes() {
    std::uint64_t kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1) break;
        std::fclose(status);
    }
    return kib * 1024;
}

// What answer(input) returns in a child process whose address space may
// grow to four times what it maps now, and 64 MiB more.
std::string answer_in_limited_memory(const std::function<std::string(std::string_view)>& answer,
                                     const std::string& input) {
    int ends[2];
    if (pipe(ends) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const std::uint64_t bytes = 4 * mapped_bytes() + (std::uint64_t{64} << 20);
        const struct rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        const std::string text = answer(input);
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(ends[1], text.data() + at, text.size() - at);
            if (n <= 0) _exit(125);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return text;
}

// Twenty independent multivalued dependencies over two rows that agree on K:
// the chase would grow to 2^21 rows of 23 columns. The page must end it as
// the command line does, at the rows the memory holds, with the command
// line's error: not by exhausting the memory or growing without a bound.
TEST(web_engine, a_multivalued_chase_past_the_memory_is_the_row_limit_error) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    std::string input = "K";
    for (int i = 1; i <= 20; ++i) input += ",A" + std::to_string(i);
    input += "\nK,B\nC\n\n";
    for (int i = 1; i <= 20; ++i) input += "K ->> A" + std::to_string(i) + "\n";
    const std::regex message("the chase with multivalued dependencies needs more than [0-9]+ rows");
    const struct {
        const char* name;
        std::function<std::string(std::string_view)> answer;
    } answers[] = {{"report_bytes", report_bytes}, {"verdict_json", verdict_json}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        const std::string text = answer_in_limited_memory(a.answer, input);
        const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << text;
        ASSERT_TRUE(doc.contains("error")) << text;
        EXPECT_EQ(doc["error"].value("file", ""), "input");
        EXPECT_TRUE(doc["error"]["line"].is_null());
        EXPECT_TRUE(std::regex_match(doc["error"].value("message", ""), message)) << text;
    }
}

}  // namespace
