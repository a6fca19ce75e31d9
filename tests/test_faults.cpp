// Tests of faults that come from outside the input's text: input files that
// are missing or not files, reports that are the input under another name,
// reports that cannot be written, streams whose reads fail, and tableaux too
// large for memory. All but the failed stream run the real binary and check
// the whole outcome: exit status 1, one line on stderr naming the file,
// nothing on stdout, the input untouched, no report written, an existing
// report left byte for byte, and no file left behind.
//
// The tests run as root in CI, where permission bits do not stop anything;
// the cases that rely on them skip themselves there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver_internal.h"
#include "test_support.h"

// An address-space limit cannot be combined with the shadow memory of the
// sanitizers, so the tests that set one skip themselves in such builds.
#if defined(__SANITIZE_ADDRESS__)
#define LOSSLESS_JOIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOSSLESS_JOIN_SANITIZED 1
#endif
#endif
#ifndef LOSSLESS_JOIN_SANITIZED
#define LOSSLESS_JOIN_SANITIZED 0
#endif

namespace {

const std::string input_text = "A,B\nB,C\n\nB -> C\n";
const std::string old_report = "a report from an earlier run\n";

// Checks what every refused run shows: status 1, nothing on stdout, and on
// stderr exactly one line "lossless-join: WHERE: ..." containing reason.
void expect_error(const run_result& r, const std::string& where, const std::string& reason) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("lossless-join: " + where + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
}

// An input of n schema lines, each one name of its own: a tableau of n rows
// and n columns.
std::string diagonal_input(int n) {
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 8);
    for (int k = 0; k < n; ++k) text += "a" + std::to_string(k) + "\n";
    return text;
}

TEST(input_faults, an_input_that_is_not_a_readable_file_is_refused) {
    struct {
        const char* name;
        std::function<std::string(const scratch_dir&)> make;  // returns the input path
        const char* reason;
    } cases[] = {
        {"missing", [](const scratch_dir& d) { return d / "missing"; },
         "No such file or directory"},
        {"missing folder", [](const scratch_dir& d) { return d / "missing/input"; },
         "No such file or directory"},
        {"below a regular file",
         [](const scratch_dir& d) {
             write_file(d / "file", input_text);
             return d / "file/input";
         },
         "Not a directory"},
        {"a directory",
         [](const scratch_dir& d) {
             mkdir((d / "sub").c_str(), 0700);
             return d / "sub";
         },
         "Is a directory"},
        // Read twice, a pipe would give the report an empty copy; unrefused, a
        // pipe without a writer would also block the run for ever.
        {"a named pipe",
         [](const scratch_dir& d) {
             mkfifo((d / "pipe").c_str(), 0600);
             return d / "pipe";
         },
         "not a regular file"},
        {"a device", [](const scratch_dir&) { return std::string("/dev/zero"); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        for (bool report_exists : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (report_exists ? ", report exists" : ""));
            scratch_dir dir;
            std::string input = c.make(dir);
            if (report_exists) write_file(dir / "report", old_report);
            std::vector<std::string> before = directory_entries(dir.path);
            run_result r = run_tool({input, dir / "report"});
            expect_error(r, input, c.reason);
            EXPECT_EQ(file_exists(dir / "report"), report_exists);
            if (report_exists) {
                EXPECT_EQ(read_file(dir / "report"), old_report);
            }
            EXPECT_EQ(directory_entries(dir.path), before);
        }
    }
}

TEST(input_faults, an_unreadable_input_is_refused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    scratch_dir dir;
    write_file(dir / "input", input_text);
    chmod((dir / "input").c_str(), 0);
    write_file(dir / "report", old_report);
    run_result r = run_tool({dir / "input", dir / "report"});
    expect_error(r, dir / "input", "Permission denied");
    EXPECT_EQ(read_file(dir / "report"), old_report);
}

TEST(report_is_the_input, under_any_name_it_is_refused_before_anything_is_written) {
    struct {
        const char* name;
        // Makes the input at dir/input (or lets it be) and returns the
        // report path naming the same file.
        std::function<std::string(const scratch_dir&)> make;
    } cases[] = {
        {"same path", [](const scratch_dir& d) { return d / "input"; }},
        {"dot segment", [](const scratch_dir& d) { return d.path + "/./input"; }},
        {"double slash", [](const scratch_dir& d) { return d.path + "//input"; }},
        {"dot-dot segment",
         [](const scratch_dir& d) {
             mkdir((d / "sub").c_str(), 0700);
             return d / "sub/../input";
         }},
        {"hard link",
         [](const scratch_dir& d) {
             link((d / "input").c_str(), (d / "link").c_str());
             return d / "link";
         }},
        {"symbolic link",
         [](const scratch_dir& d) {
             symlink("input", (d / "link").c_str());
             return d / "link";
         }},
        {"symbolic link to a symbolic link",
         [](const scratch_dir& d) {
             symlink("input", (d / "link1").c_str());
             symlink("link1", (d / "link2").c_str());
             return d / "link2";
         }},
        {"through a linked folder",
         [](const scratch_dir& d) {
             symlink(".", (d / "here").c_str());
             return d / "here/input";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "input", input_text);
        std::string report = c.make(dir);
        std::vector<std::string> before = directory_entries(dir.path);
        run_result r = run_tool({dir / "input", report});
        expect_error(r, report, "is the input file");
        EXPECT_EQ(read_file(dir / "input"), input_text);
        EXPECT_EQ(directory_entries(dir.path), before);
    }
}

TEST(report_is_the_input, an_input_that_links_to_the_report_is_refused) {
    scratch_dir dir;
    write_file(dir / "report", old_report);
    symlink("report", (dir / "input").c_str());
    run_result r = run_tool({dir / "input", dir / "report"});
    expect_error(r, dir / "report", "is the input file");
    EXPECT_EQ(read_file(dir / "report"), old_report);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"input", "report"}));
}

TEST(report_faults, a_report_that_cannot_be_written_is_an_error) {
    struct {
        const char* name;
        std::function<std::string(const scratch_dir&)> make;  // returns the report path
        const char* reason;
    } cases[] = {
        {"missing folder", [](const scratch_dir& d) { return d / "missing/report"; },
         "No such file or directory"},
        {"below a regular file",
         [](const scratch_dir& d) {
             write_file(d / "file", old_report);
             return d / "file/report";
         },
         "Not a directory"},
        {"a directory",
         [](const scratch_dir& d) {
             mkdir((d / "sub").c_str(), 0700);
             return d / "sub";
         },
         "Is a directory"},
        {"full disk", [](const scratch_dir&) { return std::string("/dev/full"); },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "input", input_text);
        std::string report = c.make(dir);
        std::vector<std::string> before = directory_entries(dir.path);
        run_result r = run_tool({dir / "input", report});
        expect_error(r, report, c.reason);
        EXPECT_EQ(read_file(dir / "input"), input_text);
        EXPECT_EQ(directory_entries(dir.path), before);
        if (file_exists(dir / "file")) {
            EXPECT_EQ(read_file(dir / "file"), old_report);
        }
    }
}

TEST(report_faults, a_report_in_a_read_only_folder_is_an_error) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    scratch_dir dir;
    write_file(dir / "input", input_text);
    mkdir((dir / "locked").c_str(), 0700);
    write_file(dir / "locked/report", old_report);
    chmod((dir / "locked").c_str(), 0500);
    run_result r = run_tool({dir / "input", dir / "locked/report"});
    expect_error(r, dir / "locked/report", "Permission denied");
    EXPECT_EQ(read_file(dir / "locked/report"), old_report);
    EXPECT_EQ(directory_entries(dir / "locked"), (std::vector<std::string>{"report"}));
}

// A stream whose reads fail (reading a directory fails with EISDIR) must end
// both the reader and the copy at once. The run refuses a directory before
// reading it, so the reader and the writer are called here directly.
TEST(failed_stream, ends_reading_and_copying_with_an_error) {
    scratch_dir dir;
    mkdir((dir / "sub").c_str(), 0700);
    run_error e;
    {
        input_file in;
        ASSERT_TRUE(open_input(dir / "sub", &in, &e));
        workspace ws;
        EXPECT_FALSE(read_input(in.file, dir / "sub", &ws, &e));
        EXPECT_EQ(e.where, dir / "sub");
        EXPECT_EQ(e.what, "Is a directory");
    }

    write_file(dir / "report", old_report);
    e = run_error{};
    EXPECT_FALSE(write_report(dir / "sub", dir / "report", true, &e));
    EXPECT_EQ(e.where, dir / "sub");
    EXPECT_EQ(e.what, "Is a directory");
    EXPECT_EQ(read_file(dir / "report"), old_report);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"report", "sub"}));
}

// 300,000 schemas of one name each: two tableaux of 9 * 10^10 cells, 720 GB,
// more than any machine these tests run on.
TEST(memory_faults, a_tableau_larger_than_memory_is_refused_before_trying) {
    scratch_dir dir;
    write_file(dir / "input", diagonal_input(300000));
    write_file(dir / "report", old_report);
    run_result r = run_tool({dir / "input", dir / "report"});
    expect_error(r, dir / "input", "tableau of 300000 rows and 300000 columns needs");
    EXPECT_NE(r.err.find("available"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "report"), old_report);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"input", "report"}));
}

// Under a 256 MiB address-space limit, 20,000 rows and columns (3.2 GB of
// tableaux) are refused by the same check, which counts the limit as the
// memory available.
TEST(memory_faults, an_address_space_limit_counts_as_the_memory_available) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    scratch_dir dir;
    write_file(dir / "input", diagonal_input(20000));
    run_result r = run_tool({dir / "input", dir / "report"}, rlim_t{256} << 20);
    expect_error(r, dir / "input", "tableau of 20000 rows and 20000 columns needs");
    EXPECT_NE(r.err.find("more than the 268435456 available"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "report"));
}

// Tableaux that pass the check but fail to allocate, because the limit holds
// the program itself too: the failed allocation becomes an error like any
// other, not an abort.
TEST(memory_faults, an_allocation_that_fails_anyway_is_an_error) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    const int n = 8000;
    const rlim_t tableaux = rlim_t{2} * n * n * 4;  // 512,000,000 bytes
    scratch_dir dir;
    write_file(dir / "input", diagonal_input(n));
    write_file(dir / "report", old_report);
    run_result r = run_tool({dir / "input", dir / "report"}, tableaux + (rlim_t{2} << 20));
    expect_error(r, dir / "input", "out of memory");
    EXPECT_EQ(read_file(dir / "report"), old_report);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"input", "report"}));
}

}  // namespace
