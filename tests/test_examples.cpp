// The bundled examples: every examples/NAME.txt, run through the binary,
// gives examples/NAME.report byte for byte. New examples are picked up by
// their names alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Names of the files in dir that end with suffix, the suffix removed, sorted.
std::vector<std::string> names_ending_with(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    for (const std::string& name : directory_entries(dir))
        if (name[0] != '.' && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name.substr(0, name.size() - suffix.size()));
    return names;
}

TEST(examples, every_report_matches_byte_for_byte) {
    const std::string dir = source_dir() + "/examples";
    std::vector<std::string> names = names_ending_with(dir, ".txt");
    ASSERT_FALSE(names.empty()) << "no examples in " << dir;
    for (const std::string& name : names)
        expect_golden_report(dir + "/" + name + ".txt", dir + "/" + name + ".report");
}

TEST(examples, every_report_has_its_input) {
    const std::string dir = source_dir() + "/examples";
    std::vector<std::string> inputs = names_ending_with(dir, ".txt");
    for (const std::string& name : names_ending_with(dir, ".report"))
        EXPECT_TRUE(std::binary_search(inputs.begin(), inputs.end(), name))
            << name << ".report has no " << name << ".txt";
}

}  // namespace
