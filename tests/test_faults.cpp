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
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chase/chase.h"
#include "chase/multivalued.h"
#include "driver/destination.h"
#include "driver/memory.h"
#include "driver/report.h"
#include "driver/run.h"
#include "test_support.h"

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

// rows schemas, each of the same cols names a0 .. a(cols - 1): rows x cols
// cells in the schemas themselves.
std::string wide_input(int rows, int cols) {
    std::string line;
    for (int k = 0; k < cols; ++k) line += (k > 0 ? "," : "") + ("a" + std::to_string(k));
    line += "\n";
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) text += line;
    return text;
}

// An input or a report path that cannot be used: the run is refused with
// the system's reason, names the path, and changes nothing: an existing
// report stays byte for byte, no file appears or goes.
TEST(bad_paths, an_input_or_report_that_cannot_be_used_is_refused) {
    enum role { input_path, report_path };
    struct {
        const char* name;
        role bad;
        bool needs_non_root;  // permission bits must bind
        // Prepares dir and returns the bad path.
        std::function<std::string(const scratch_dir&)> make;
        const char* reason;
    } cases[] = {
        {"input missing", input_path, false, [](const scratch_dir& d) { return d / "missing"; },
         "No such file or directory"},
        {"input in a missing folder", input_path, false,
         [](const scratch_dir& d) { return d / "missing/input"; }, "No such file or directory"},
        {"input below a regular file", input_path, false,
         [](const scratch_dir& d) {
             write_file(d / "file", input_text);
             return d / "file/input";
         },
         "Not a directory"},
        {"input is a directory", input_path, false,
         [](const scratch_dir& d) {
             mkdir((d / "sub").c_str(), 0700);
             return d / "sub";
         },
         "Is a directory"},
        {"input unreadable", input_path, true,
         [](const scratch_dir& d) {
             write_file(d / "unreadable", input_text);
             chmod((d / "unreadable").c_str(), 0);
             return d / "unreadable";
         },
         "Permission denied"},
        {"report in a missing folder", report_path, false,
         [](const scratch_dir& d) { return d / "missing/report"; }, "No such file or directory"},
        {"report below a regular file", report_path, false,
         [](const scratch_dir& d) {
             write_file(d / "file", old_report);
             return d / "file/report";
         },
         "Not a directory"},
        {"report is a directory", report_path, false,
         [](const scratch_dir& d) {
             mkdir((d / "sub").c_str(), 0700);
             return d / "sub";
         },
         "Is a directory"},
        {"report on a full disk", report_path, false,
         [](const scratch_dir&) { return std::string("/dev/full"); }, "No space left on device"},
        {"read-only report in a read-only folder", report_path, true,
         [](const scratch_dir& d) {
             mkdir((d / "locked").c_str(), 0700);
             write_file(d / "locked/report", old_report);
             chmod((d / "locked/report").c_str(), 0400);
             chmod((d / "locked").c_str(), 0500);
             return d / "locked/report";
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        if (c.needs_non_root && geteuid() == 0) continue;  // root reads and writes anything
        for (bool report_exists : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (report_exists ? ", report exists" : ""));
            if (report_exists && c.bad == report_path) continue;
            scratch_dir dir;
            write_file(dir / "input", input_text);
            if (report_exists) write_file(dir / "report", old_report);
            const std::string bad = c.make(dir);
            const std::string input = c.bad == input_path ? bad : dir / "input";
            const std::string report = c.bad == report_path ? bad : dir / "report";
            const std::vector<std::string> before = directory_entries(dir.path);
            const std::string locked_before = read_file(dir / "locked/report");
            run_result r = run_tool({input, report});
            expect_error(r, bad, c.reason);
            EXPECT_EQ(directory_entries(dir.path), before);
            EXPECT_EQ(read_file(dir / "input"), input_text);
            if (report_exists) {
                EXPECT_EQ(read_file(dir / "report"), old_report);
            }
            if (file_exists(dir / "file")) {
                EXPECT_EQ(read_file(dir / "file"), c.bad == input_path ? input_text : old_report);
            }
            EXPECT_EQ(read_file(dir / "locked/report"), locked_before);
        }
    }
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

// An error found late in the input (a line too long in the notes, after
// more notes than one buffer of output) writes nothing to a stream either:
// every line is checked before the first byte of the report goes out.
TEST(input_kinds, a_late_error_writes_nothing_to_a_stream) {
    std::string input = input_text + "\n";
    while (input.size() < 70000) input += "a note on the design\n";
    input += std::string(262144, 'x') + "\n";
    for (const char* report : {"/dev/stdout", "-"}) {
        SCOPED_TRACE(report);
        scratch_dir dir;
        write_file(dir / "input", input);
        write_file(dir / "log", "earlier lines\n");
        run_options options;
        options.stdout_append = dir / "log";
        const run_result r = run_tool({dir / "input", report}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lossless-join: " + dir / "input" + ":" +
                             std::to_string(std::count(input.begin(), input.end(), '\n')) +
                             ": line longer than 262143 characters\n");
        EXPECT_EQ(read_file(dir / "log"), "earlier lines\n");
    }
}

// A stream whose reads fail (reading a directory fails with EISDIR) ends
// the reader at once with the system's reason; the run refuses a directory
// before reading it.
TEST(failed_stream, ends_reading_with_an_error) {
    scratch_dir dir;
    mkdir((dir / "sub").c_str(), 0700);
    run_error e;
    std::FILE* f = std::fopen((dir / "sub").c_str(), "r");
    ASSERT_NE(f, nullptr);
    workspace ws;
    EXPECT_FALSE(read_input(f, dir / "sub", &ws, &e));
    std::fclose(f);
    EXPECT_EQ(e.where, dir / "sub");
    EXPECT_EQ(e.what, "Is a directory");

    input_file in;
    EXPECT_FALSE(open_input(dir / "sub", &in, &e));
    EXPECT_EQ(e.where, dir / "sub");
    EXPECT_EQ(e.what, "Is a directory");
}

// 300,000 schemas of one name each and a multivalued dependency: the chase
// that adds rows starts from a tableau of 9 * 10^10 cells, 360 GB, more than
// any machine these tests run on.
TEST(memory_faults, a_tableau_larger_than_memory_is_refused_before_trying) {
    scratch_dir dir;
    write_file(dir / "input", diagonal_input(300000) + "\na0 ->> a1\n");
    write_file(dir / "report", old_report);
    run_result r = run_tool({dir / "input", dir / "report"});
    expect_error(r, dir / "input", "tableau of 300000 rows and 300000 columns needs");
    EXPECT_NE(r.err.find("available"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "report"), old_report);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"input", "report"}));
}

// Under a 256 MiB address-space limit, 4.9 million cells in the schemas
// (7,000 rows of the same 700 names) are refused by the same check, which
// counts the limit as the memory available; 20,000 schemas of one name each,
// 4 * 10^8 cells of which only 20,000 exist, fit: the chase holds only the
// cells that exist.
TEST(memory_faults, an_address_space_limit_counts_as_the_memory_available) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    const std::uint64_t limit = std::uint64_t{256} << 20;
    chase_size wide;
    wide.rows = 7000;
    wide.cols = 700;
    wide.schema_cells = wide.rows * wide.cols;
    wide.dependencies = 1;
    wide.dependency_names = 2;
    ASSERT_GT(chase_memory_bytes(wide), limit);
    scratch_dir dir;
    write_file(dir / "input", wide_input(7000, 700) + "\na0 -> a1\n");
    run_result r = run_tool({dir / "input", dir / "report"}, limit);
    expect_error(r, dir / "input", "tableau of 7000 rows and 700 columns needs");
    EXPECT_NE(r.err.find("more than the 268435456 available"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "report"));

    std::string chain = diagonal_input(20000) + "\n";
    for (int k = 0; k + 3 < 20000; k += 2)
        chain += "a" + std::to_string(k) + ",a" + std::to_string(k + 1) + " -> a" +
                 std::to_string(k + 2) + ",a" + std::to_string(k + 3) + "\n";
    write_file(dir / "input", chain);
    r = run_tool({dir / "input", dir / "report"}, limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "report"), chain + "\n" + "nem vesztes\xe9gmentes");
}

// Schemas {K, A1 .. Ak} and {K, B}, and {C}, with K ->> Ai for every i: the
// chase's fixpoint holds 2^(k+1) + 1 rows, and no row is all distinguished.
std::string independent_dependencies(int k) {
    std::string text = "K";
    for (int i = 1; i <= k; ++i) text += ",A" + std::to_string(i);
    text += "\nK,B\nC\n\n";
    for (int i = 1; i <= k; ++i) text += "K ->> A" + std::to_string(i) + "\n";
    return text;
}

TEST(memory_faults, a_multivalued_chase_that_outgrows_the_memory_is_an_error_without_a_report) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    // Under a 64 MiB address-space limit the rows (of 23 columns) are bounded
    // near a quarter of a million; this input would reach two million.
    scratch_dir dir;
    const int k = 20;
    write_file(dir / "input", independent_dependencies(k));
    const std::uint64_t limit = std::uint64_t{64} << 20;
    const run_result r = run_tool({dir / "input", dir / "report"}, limit);
    const std::uint64_t rows = multivalued_row_limit(limit, k + 3);
    EXPECT_EQ(r.err, "lossless-join: " + dir / "input" +
                         ": the chase with multivalued dependencies needs more than " +
                         std::to_string(rows) + " rows\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir / "report"));
}

// Limits just above what the memory check asks for pass the check, but the
// limit holds the program itself too, so the allocations may still fail: a
// failed allocation must become an error like any other, never an abort,
// and a run that fits must give its report.
TEST(memory_faults, an_allocation_that_fails_anyway_is_an_error) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    const int rows = 1000;
    const int cols = 200;
    chase_size size;
    size.rows = rows;
    size.cols = cols;
    size.schema_cells = std::uint64_t{rows} * cols;
    const std::uint64_t need = chase_memory_bytes(size);
    const std::string input = wide_input(rows, cols);
    scratch_dir dir;
    write_file(dir / "input", input);
    for (std::uint64_t extra : {0, 16, 64}) {
        SCOPED_TRACE(extra);
        write_file(dir / "report", old_report);
        run_result r = run_tool({dir / "input", dir / "report"}, need + (extra << 20));
        EXPECT_EQ(r.signal, 0);
        if (r.status == 1) {
            expect_error(r, dir / "input", "out of memory");
            EXPECT_EQ(read_file(dir / "report"), old_report);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(dir / "report"), input + "\n" + "vesztes\xe9gmentes");
        }
        EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"input", "report"}));
    }
}

// The report goes where its path says, whole, and never at the cost of
// another file. Each case prepares dir (which holds "input" with input_text),
// runs the binary, and checks what it must have done. The report's text for
// input_text is report_text.
const std::string report_text = input_text + "\n" + "vesztes\xe9gmentes";

struct path_case {
    const char* name;
    bool needs_root;      // chown, or writing where only root may
    bool needs_non_root;  // permission bits must bind
    // Prepares dir; returns the report path and fills *options.
    std::function<std::string(const scratch_dir&, run_options*)> prepare;
    // Checks the outcome.
    std::function<void(const scratch_dir&, const run_result&)> check;
    bool input_from_stdin = false;  // INPUT is "-", standard input as options say
};

void expect_success(const run_result& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// No temporary file is left in the folder dir.
void expect_no_temporary(const std::string& dir) {
    for (const std::string& name : directory_entries(dir))
        EXPECT_NE(name.rfind(".lossless-join-", 0), 0u) << name;
}

TEST(report_paths, each_kind_of_path_gets_the_report_it_names) {
    std::vector<path_case> cases = {
        {"/dev/stdout appends through the open descriptor", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "log", "kept\n");
             o->stdout_append = d / "log";
             return std::string("/dev/stdout");
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "log"), "kept\n" + report_text);
             struct stat st;
             ASSERT_EQ(lstat("/dev/stdout", &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISCHR(st.st_mode));
         }},
        {"/dev/fd/1 is the same descriptor", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "log", "kept\n");
             o->stdout_append = d / "log";
             return std::string("/dev/fd/1");
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "log"), "kept\n" + report_text);
         }},
        {"/proc/self/fd/1 is the same descriptor", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "log", "kept\n");
             o->stdout_append = d / "log";
             return std::string("/proc/self/fd/1");
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "log"), "kept\n" + report_text);
         }},
        {"a closed standard output is an error", false, false,
         [](const scratch_dir&, run_options* o) {
             o->close_stdout = true;
             return std::string("/dev/stdout");
         },
         [](const scratch_dir&, const run_result& r) {
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err, "lossless-join: /dev/stdout: Bad file descriptor\n");
         }},
        // Standard input that is the input may be the report as well when it
        // is a terminal (a regular file may not, below).
        {"a terminal may be both the input and /dev/stdin", false, false,
         [](const scratch_dir&, run_options* o) {
             o->stdin_terminal = true;
             o->stdin_text = input_text;
             return std::string("/dev/stdin");
         },
         [](const scratch_dir&, const run_result& r) {
             expect_success(r);
             EXPECT_NE(r.terminal.find("vesztes\xe9gmentes"), std::string::npos) << r.terminal;
         },
         true},
        {"nothing new is made under /dev", false, false,
         [](const scratch_dir&, run_options*) {
             return std::string("/dev/lossless-join-test-report");
         },
         [](const scratch_dir&, const run_result& r) {
             EXPECT_EQ(r.status, 1);
             EXPECT_FALSE(file_exists("/dev/lossless-join-test-report"));
             if (file_exists("/dev/lossless-join-test-report"))
                 unlink("/dev/lossless-join-test-report");
         }},
        {"a chain of symbolic links to an existing report: the target gets it, the links stay",
         false, false,
         [](const scratch_dir& d, run_options*) {
             mkdir((d / "sub").c_str(), 0700);
             write_file(d / "sub/real", old_report);
             symlink("sub/real", (d / "link1").c_str());
             symlink("link1", (d / "link2").c_str());
             return d / "link2";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "sub/real"), report_text);
             for (const char* link : {"link1", "link2"}) {
                 struct stat st;
                 ASSERT_EQ(lstat((d / link).c_str(), &st), 0);
                 EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
             }
             EXPECT_EQ(directory_entries(d / "sub"), std::vector<std::string>{"real"});
             expect_no_temporary(d.path);
         }},
        {"a symbolic link to /dev/stdout writes through the descriptor", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "log", "kept\n");
             o->stdout_append = d / "log";
             symlink("/dev/stdout", (d / "out").c_str());
             return d / "out";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "log"), "kept\n" + report_text);
             struct stat st;
             ASSERT_EQ(lstat((d / "out").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
         }},
        {"a dangling symbolic link gets its target and stays a link", false, false,
         [](const scratch_dir& d, run_options*) {
             mkdir((d / "sub").c_str(), 0700);
             symlink("sub/target", (d / "link").c_str());
             return d / "link";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             struct stat st;
             ASSERT_EQ(lstat((d / "link").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(read_file(d / "sub/target"), report_text);
             expect_no_temporary(d.path);
         }},
        {"a hard-linked report is rewritten under every name", false, false,
         [](const scratch_dir& d, run_options*) {
             write_file(d / "report", old_report);
             link((d / "report").c_str(), (d / "other-name").c_str());
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "report"), report_text);
             EXPECT_EQ(read_file(d / "other-name"), report_text);
             struct stat st;
             ASSERT_EQ(stat((d / "report").c_str(), &st), 0);
             EXPECT_EQ(st.st_nlink, 2u);
         }},
        {"a report of another owner keeps its owner and group", true, false,
         [](const scratch_dir& d, run_options*) {
             write_file(d / "report", old_report);
             chown((d / "report").c_str(), 4321, 4321);
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "report"), report_text);
             struct stat st;
             ASSERT_EQ(stat((d / "report").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, 4321u);
             EXPECT_EQ(st.st_gid, 4321u);
         }},
        // The staging file of an in-place rewrite goes to $TMPDIR: one that
        // does not exist is the error, and the report stays as it was.
        {"a rewrite in place stages in $TMPDIR", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "report", old_report);
             link((d / "report").c_str(), (d / "other-name").c_str());
             o->env.push_back("TMPDIR=" + d / "missing");
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err,
                       "lossless-join: " + d / "missing" + ": open: No such file or directory\n");
             EXPECT_EQ(read_file(d / "report"), old_report);
         }},
        {"a rewrite in place leaves nothing in $TMPDIR", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "report", old_report);
             link((d / "report").c_str(), (d / "other-name").c_str());
             mkdir((d / "tmp").c_str(), 0700);
             o->env.push_back("TMPDIR=" + d / "tmp");
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "other-name"), report_text);
             EXPECT_EQ(directory_entries(d / "tmp"), std::vector<std::string>{});
         }},
        {"a writable report in a folder that is not is rewritten in place", false, true,
         [](const scratch_dir& d, run_options*) {
             mkdir((d / "locked").c_str(), 0700);
             write_file(d / "locked/report", old_report);
             chmod((d / "locked").c_str(), 0500);
             return d / "locked/report";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             EXPECT_EQ(read_file(d / "locked/report"), report_text);
             EXPECT_EQ(directory_entries(d / "locked"), std::vector<std::string>{"report"});
         }},
        {"set-user-ID and set-group-ID bits are not carried over", false, false,
         [](const scratch_dir& d, run_options*) {
             write_file(d / "report", old_report);
             chmod((d / "report").c_str(), 06750);
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             expect_success(r);
             struct stat st;
             ASSERT_EQ(stat((d / "report").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0750u);
         }},
        {"a file-size limit is an error, not a signal", false, false,
         [](const scratch_dir& d, run_options* o) {
             write_file(d / "input", input_text + "\n" + std::string(20000, 'n') + "\n");
             write_file(d / "report", old_report);
             o->file_size_limit = 8192;
             return d / "report";
         },
         [](const scratch_dir& d, const run_result& r) {
             EXPECT_EQ(r.signal, 0);
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err, "lossless-join: " + d / "report" + ": write: File too large\n");
             EXPECT_EQ(read_file(d / "report"), old_report);
             expect_no_temporary(d.path);
         }},
        {"control bytes of a path are escaped in the one-line message", false, false,
         [](const scratch_dir& d, run_options*) { return d / "no\nsuch\x1b[2J/report"; },
         [](const scratch_dir& d, const run_result& r) {
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err, "lossless-join: " + d.path +
                                  "/no\\x0asuch\\x1b[2J/report: open: No such file or directory\n");
         }},
        // 0x9b is a one-byte escape sequence start on some terminals, and
        // c2 85 the UTF-8 form of the C1 control NEL; printable UTF-8 (c3 a9,
        // e2 82 ac, f0 9f 98 80) is kept. Escaped: raw bytes that start no
        // character, C1 controls, a surrogate (ed a0 80), a longer form than
        // needed (c0 af), a code point beyond U+10FFFF (f4 90 80 80) and a
        // character cut short by the slash (e2 82).
        {"bytes of a path that are not printable text are escaped", false, false,
         [](const scratch_dir& d, run_options*) {
             return d / ("\xff\xfe\x9b\xc2\x85\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                         "\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80\xe2\x82/report");
         },
         [](const scratch_dir& d, const run_result& r) {
             EXPECT_EQ(r.status, 1);
             EXPECT_EQ(r.err, "lossless-join: " + d.path +
                                  "/\\xff\\xfe\\x9b\\xc2\\x85\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                                  "\\xed\\xa0\\x80\\xc0\\xaf\\xf4\\x90\\x80\\x80\\xe2\\x82"
                                  "/report: open: No such file or directory\n");
         }},
    };
    // Other spellings of an open descriptor: extra slashes and dots, the
    // thread's own folder, the process's own number, a folder reached by "..".
    for (const char* spelling : {"//dev/stdout", "/dev/./stdout", "/dev/../dev/stdout",
                                 "/dev//fd/1", "/proc/thread-self/fd/1", "/proc/{pid}/fd/1",
                                 "/proc/{pid}/task/{pid}/fd/1", "/proc/self/./fd/1"}) {
        cases.push_back({spelling, false, false,
                         [spelling](const scratch_dir& d, run_options* o) {
                             write_file(d / "log", "kept\n");
                             o->stdout_append = d / "log";
                             return std::string(spelling);
                         },
                         [](const scratch_dir& d, const run_result& r) {
                             expect_success(r);
                             EXPECT_EQ(read_file(d / "log"), "kept\n" + report_text);
                         }});
    }
    // Standard input that is the input, a regular file, is the input under
    // every name of its descriptor.
    for (const char* spelling : {"/dev/stdin", "/proc/self/fd/0", "/dev/fd/0"}) {
        cases.push_back({spelling, false, false,
                         [spelling](const scratch_dir& d, run_options* o) {
                             o->stdin_file = d / "input";
                             return std::string(spelling);
                         },
                         [spelling](const scratch_dir& d, const run_result& r) {
                             EXPECT_EQ(r.status, 1);
                             EXPECT_EQ(r.err, "lossless-join: " + std::string(spelling) +
                                                  ": is the input file; the report must be "
                                                  "another file\n");
                             EXPECT_EQ(read_file(d / "input"), input_text);
                         },
                         true});
    }
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.needs_root && geteuid() != 0) || (c.needs_non_root && geteuid() == 0)) continue;
        scratch_dir dir;
        write_file(dir / "input", input_text);
        run_options options;
        const std::string report = c.prepare(dir, &options);
        const run_result r = run_tool({c.input_from_stdin ? "-" : dir / "input", report}, options);
        c.check(dir, r);
        EXPECT_EQ(read_file(dir / "input").compare(0, input_text.size(), input_text), 0);
    }
}

// In a sticky, world-writable folder such as /tmp, the program applies the
// kernel's rules for shared folders itself, whatever the host's setting: a
// symbolic link there is followed, and an existing regular file written,
// only when it belongs to the user running the program or to the folder's
// owner. Each case runs with two users, root and nobody, in a real sticky
// folder "shared" (root's, unless the case gives it to nobody) beside the
// input.
TEST(report_paths, links_and_files_of_another_user_in_a_shared_folder) {
    if (!can_run_as_nobody()) GTEST_SKIP() << "needs root, to run as nobody as well";
    const std::string link_refused =
        ": Permission denied (a link in a shared folder, owned by another user)\n";
    const std::string file_refused =
        ": Permission denied (a file in a shared folder, owned by another user)\n";
    struct {
        const char* name;
        bool as_nobody;  // the run is nobody's, not root's
        // Prepares dir and returns the report path.
        std::function<std::string(const scratch_dir&)> prepare;
        std::string err;  // after "lossless-join: REPORT"; empty for success
        std::function<void(const scratch_dir&)> check;
    } cases[] = {
        {"another user's link to root's file is not followed", false,
         [](const scratch_dir& d) {
             write_file(d / "victim", old_report);
             symlink("../victim", (d / "shared/report").c_str());
             lchown((d / "shared/report").c_str(), nobody_id, nobody_id);
             return d / "shared/report";
         },
         link_refused,
         [](const scratch_dir& d) {
             EXPECT_EQ(read_file(d / "victim"), old_report);
             EXPECT_EQ(directory_entries(d / "shared"), std::vector<std::string>{"report"});
         }},
        {"another user's dangling link is not followed", false,
         [](const scratch_dir& d) {
             symlink("../created", (d / "shared/report").c_str());
             lchown((d / "shared/report").c_str(), nobody_id, nobody_id);
             return d / "shared/report";
         },
         link_refused, [](const scratch_dir& d) { EXPECT_FALSE(file_exists(d / "created")); }},
        {"another user's link to a folder on the way is not followed", false,
         [](const scratch_dir& d) {
             mkdir((d / "real").c_str(), 0755);
             symlink("../real", (d / "shared/folder").c_str());
             lchown((d / "shared/folder").c_str(), nobody_id, nobody_id);
             return d / "shared/folder/report";
         },
         link_refused,
         [](const scratch_dir& d) {
             EXPECT_EQ(directory_entries(d / "real"), std::vector<std::string>{});
         }},
        {"the folder owner's link is followed", false,
         [](const scratch_dir& d) {
             chown((d / "shared").c_str(), nobody_id, nobody_id);
             write_file(d / "victim", old_report);
             symlink("../victim", (d / "shared/report").c_str());
             lchown((d / "shared/report").c_str(), nobody_id, nobody_id);
             return d / "shared/report";
         },
         "", [](const scratch_dir& d) { EXPECT_EQ(read_file(d / "victim"), report_text); }},
        {"the user's own link is followed", true,
         [](const scratch_dir& d) {
             symlink("mine", (d / "shared/report").c_str());
             lchown((d / "shared/report").c_str(), nobody_id, nobody_id);
             return d / "shared/report";
         },
         "",
         [](const scratch_dir& d) {
             EXPECT_EQ(read_file(d / "shared/mine"), report_text);
             struct stat st;
             ASSERT_EQ(lstat((d / "shared/report").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
         }},
        {"another user's file is not written", false,
         [](const scratch_dir& d) {
             write_file(d / "shared/report", old_report);
             chown((d / "shared/report").c_str(), nobody_id, nobody_id);
             return d / "shared/report";
         },
         file_refused,
         [](const scratch_dir& d) {
             EXPECT_EQ(read_file(d / "shared/report"), old_report);
             EXPECT_EQ(directory_entries(d / "shared"), std::vector<std::string>{"report"});
         }},
        {"the folder owner's file is written", true,
         [](const scratch_dir& d) {
             write_file(d / "shared/report", old_report);
             chmod((d / "shared/report").c_str(), 0666);
             return d / "shared/report";
         },
         "",
         [](const scratch_dir& d) {
             EXPECT_EQ(read_file(d / "shared/report"), report_text);
             struct stat st;
             ASSERT_EQ(stat((d / "shared/report").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, 0u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        chmod(dir.path.c_str(), 0755);
        write_file(dir / "input", input_text);
        chmod((dir / "input").c_str(), 0644);
        mkdir((dir / "shared").c_str(), 0700);
        chmod((dir / "shared").c_str(), 01777);
        const std::string report = c.prepare(dir);
        run_options options;
        options.as_nobody = c.as_nobody;
        const run_result r = run_tool({dir / "input", report}, options);
        if (c.err.empty()) {
            expect_success(r);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "lossless-join: " + report + c.err);
        }
        c.check(dir);
    }
}

// The report copies the very bytes the verdict was decided on: the input is
// read once and kept, so a file changed after that leaves the report as it
// was decided, and a report path that has become the input by the time the
// report is put in place is refused.
TEST(report_paths, an_input_that_changes_underneath_is_copied_as_it_was_read) {
    for (bool link_report : {false, true}) {
        SCOPED_TRACE(link_report ? "report linked to the input" : "input rewritten");
        scratch_dir dir;
        write_file(dir / "input", input_text);
        run_error e;
        input_file in;
        workspace ws;
        ASSERT_TRUE(load_input(dir / "input", &in, &ws, &e)) << e.what;
        if (link_report) {
            symlink("input", (dir / "report").c_str());
        } else {
            // Same size, and the same modification time put back.
            struct stat before;
            stat((dir / "input").c_str(), &before);
            write_file(dir / "input", "A,B\nB,C\n\nC -> B\n");
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            utimensat(AT_FDCWD, (dir / "input").c_str(), times, 0);
        }
        const bool written = write_report(in, dir / "input", dir / "report", true, &e);
        if (link_report) {
            EXPECT_FALSE(written);
            EXPECT_EQ(e.what, "is the input file; the report must be another file");
            EXPECT_EQ(read_file(dir / "input"), input_text);
        } else {
            EXPECT_TRUE(written) << e.what;
            EXPECT_EQ(read_file(dir / "report"), input_text + "\nvesztes\xe9gmentes");
        }
        expect_no_temporary(dir.path);
    }
}

// Inputs that are not regular files are read once and kept: pipes, named or
// not, devices, and inputs too large to keep in memory, which go to an
// unlinked temporary file in TMPDIR. An endless device is read only until
// its first line proves too long.
TEST(input_kinds, a_pipe_or_a_device_is_read_once_and_copied_whole) {
    const std::string lossless = "vesztes\xe9gmentes";
    // Over 16 MiB of notes: kept in a temporary file.
    std::string large = input_text + "\n";
    while (large.size() <= (std::size_t{16} << 20)) large += std::string(1000, 'n') + "\n";
    struct {
        const char* name;
        std::string input;
        std::vector<std::string> env;
        bool named_pipe;
        int status;
        std::string err;                    // after "lossless-join: INPUT", when refused
        std::uint64_t file_size_limit = 0;  // bytes, or 0 for none
    } cases[] = {
        {"a pipe", input_text, {}, false, 0, ""},
        {"a named pipe", input_text, {}, true, 0, ""},
        {"a large pipe", large, {}, false, 0, ""},
        {"a large pipe and no temporary folder",
         large,
         {"TMPDIR=/nonexistent/folder"},
         false,
         1,
         ": temporary file: No such file or directory"},
        // A file-size limit stops the spill to the temporary file: an
        // error, never death by SIGXFSZ.
        {"a large pipe under a file-size limit",
         large,
         {},
         false,
         1,
         ": temporary file: File too large",
         std::uint64_t{8} << 20},
        {"a small pipe and no temporary folder",
         input_text,
         {"TMPDIR=/nonexistent/folder"},
         false,
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        run_options options;
        options.env = c.env;
        options.file_size_limit = c.file_size_limit;
        std::string input = "-";
        std::string name = "standard input";
        if (c.named_pipe) {
            // The run opens the pipe and reads it while this process writes.
            input = name = dir / "pipe";
            mkfifo(input.c_str(), 0600);
            pid_t writer = fork();
            if (writer == 0) {
                std::FILE* f = std::fopen(input.c_str(), "w");
                std::fputs(c.input.c_str(), f);
                std::fclose(f);
                _exit(0);
            }
            run_result r = run_tool({input, dir / "report"}, options);
            waitpid(writer, nullptr, 0);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir / "report"), c.input + "\n" + lossless);
            continue;
        }
        options.stdin_piped = true;
        options.stdin_text = c.input;
        run_result r = run_tool({input, dir / "report"}, options);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(read_file(dir / "report") == c.input + "\n" + lossless);
        } else {
            EXPECT_EQ(r.err, "lossless-join: " + name + c.err + "\n");
            EXPECT_FALSE(file_exists(dir / "report"));
        }
    }

    // Standard input may be a regular file already read in part: the rest is
    // the input. Positioned past its end, it has nothing left: an empty
    // input, as cat would read it (and warned about as having no schemas).
    const std::string before = "first line, read before\n";
    for (const long offset : {static_cast<long>(before.size()), 1000L}) {
        SCOPED_TRACE(offset);
        scratch_dir dir;
        write_file(dir / "in", before + input_text);
        run_options options;
        options.stdin_file = dir / "in";
        options.stdin_offset = offset;
        run_result r = run_tool({"-", dir / "report"}, options);
        EXPECT_EQ(r.status, 0);
        if (offset == 1000) {
            EXPECT_NE(r.err.find("standard input:1:"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("no schemas"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(dir / "report"), "\nnem vesztes\xe9gmentes");
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir / "report"), input_text + "\n" + lossless);
        }
    }

    scratch_dir dir;
    run_result r = run_tool({"/dev/zero", dir / "report"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lossless-join: /dev/zero:1: line longer than 262143 characters\n");
    EXPECT_FALSE(file_exists(dir / "report"));
}

// The paths that the descriptors of process pid lead to.
std::vector<std::string> open_paths(pid_t pid) {
    std::vector<std::string> paths;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : directory_entries(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n > 0) paths.emplace_back(target, static_cast<std::size_t>(n));
    }
    return paths;
}

// True when process pid has path open for writing (not only, as a child
// that has not yet run the binary, the descriptors of this process).
bool has_open_for_writing(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : directory_entries(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
        const std::string info = read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
        const std::size_t at = info.find("flags:");
        if (at != std::string::npos &&
            (std::strtol(info.c_str() + at + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
            return true;
    }
    return false;
}

// True when a descriptor of process pid leads to a file in the folder dir
// other than dir/input: the report's temporary file, named or not.
bool has_temporary_open(pid_t pid, const std::string& dir) {
    for (const std::string& path : open_paths(pid))
        if (path.rfind(dir + "/", 0) == 0 && path != dir + "/input") return true;
    return false;
}

// A signal that ends the run while the report is being written leaves no
// temporary file, and the process still ends by that signal. The report is
// built in a file without a name, linked into the folder only to be renamed
// over the report at once, so not even SIGKILL leaves one. Where the file
// system refuses such files (here made to refuse O_TMPFILE by a preloaded
// library), the named temporary file is removed by every signal whose
// default action ends the process; SIGKILL cannot be caught there.
TEST(report_paths, a_signal_during_the_write_leaves_no_temporary_file) {
    scratch_dir dir;
    // Notes after the dependencies make a long copy but a short parse.
    std::string text = input_text + "\n";
    const std::string note(999, 'n');
    for (int k = 0; k < 60000; ++k) text += note + "\n";
    write_file(dir / "input", text);
    for (const bool named : {false, true}) {
        for (const int sig :
             {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGXCPU, SIGPIPE, SIGKILL}) {
            if (named && sig == SIGKILL) continue;
            SCOPED_TRACE(std::string(named ? "named, " : "") + strsignal(sig));
            bool seen = false;
            int wstatus = 0;
            for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
                const pid_t pid = fork();
                if (pid == 0) {
                    const int null = open("/dev/null", O_RDWR);
                    dup2(null, 1);
                    dup2(null, 2);
                    if (named) {
                        setenv("LD_PRELOAD", LOSSLESS_JOIN_NO_TMPFILE, 1);
                        const char* asan = std::getenv("ASAN_OPTIONS");
                        setenv(
                            "ASAN_OPTIONS",
                            (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0")
                                .c_str(),
                            1);
                    }
                    execl(LOSSLESS_JOIN_BINARY, LOSSLESS_JOIN_BINARY, (dir / "input").c_str(),
                          (dir / "report").c_str(), static_cast<char*>(nullptr));
                    _exit(127);
                }
                ASSERT_GT(pid, 0);
                // Wait for the report's temporary file to be open, then send
                // the signal.
                for (int k = 0; k < 20000 && !seen; ++k) {
                    seen = has_temporary_open(pid, dir.path);
                    if (!seen) {
                        const struct timespec pause = {0, 100000};
                        nanosleep(&pause, nullptr);
                        if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
                    }
                }
                if (seen) {
                    kill(pid, sig);
                    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
                }
                unlink((dir / "report").c_str());
            }
            if (!seen) GTEST_SKIP() << "the write ended before it could be interrupted";
            EXPECT_TRUE(WIFSIGNALED(wstatus));
            if (WIFSIGNALED(wstatus)) {
                EXPECT_EQ(WTERMSIG(wstatus), sig);
            }
            EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"input"});
            for (const std::string& name : directory_entries(dir.path))
                if (name != "input") unlink((dir / name).c_str());  // for the next case
        }
    }
}

// The destination is decided once, when it is opened, from what the path
// names; a destination written to but not committed leaves every file as it
// was and no temporary file behind.
TEST(destination, is_decided_when_opened_and_discarded_unless_committed) {
    struct {
        const char* name;
        std::function<std::string(const scratch_dir&)> make;  // returns the report path
        destination_kind kind;
    } cases[] = {
        {"new file", [](const scratch_dir& d) { return d / "report"; }, by_rename},
        {"existing file",
         [](const scratch_dir& d) {
             write_file(d / "report", old_report);
             return d / "report";
         },
         by_rename},
        {"symbolic link to an existing file",
         [](const scratch_dir& d) {
             write_file(d / "report", old_report);
             symlink("report", (d / "link").c_str());
             return d / "link";
         },
         by_rename},
        {"hard-linked file",
         [](const scratch_dir& d) {
             write_file(d / "report", old_report);
             link((d / "report").c_str(), (d / "other-name").c_str());
             return d / "report";
         },
         in_place},
        {"device", [](const scratch_dir&) { return std::string("/dev/null"); }, to_special},
        {"descriptor", [](const scratch_dir&) { return std::string("/dev/stderr"); },
         to_descriptor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "input", input_text);
        const std::string report = c.make(dir);
        const std::vector<std::string> before = directory_entries(dir.path);
        run_error e;
        input_file in;
        ASSERT_TRUE(open_input(dir / "input", &in, &e)) << e.what;
        {
            destination d;
            ASSERT_TRUE(open_destination(report, in, &d, &e)) << e.what;
            EXPECT_EQ(d.kind, c.kind);
            if (c.kind != to_descriptor) {
                sink_put(&d.out, "partial", 7);
                sink_flush(&d.out);
                EXPECT_EQ(d.out.error, 0);
            }
        }
        EXPECT_EQ(directory_entries(dir.path), before);
        if (file_exists(dir / "report")) {
            EXPECT_EQ(read_file(dir / "report"), old_report);
        }
    }
}

// Starts the binary with args, stdin on /dev/null, stdout on out and stderr
// on err (each on /dev/null when -1); returns its process ID.
pid_t start_tool(const std::vector<std::string>& args, int out = -1, int err = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(err >= 0 ? err : null, 2);
        std::vector<char*> argv;
        std::string binary = LOSSLESS_JOIN_BINARY;
        argv.push_back(&binary[0]);
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status of the process pid, once it has ended; -1 when it did not
// exit normally.
int exit_status(pid_t pid) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

// A folder on the report's path that is swapped for another while the run
// goes on cannot make the report replace the input: the folder is resolved
// once, and the check against the input and the rename both go through it.
// Here d switches between A and B while the input is B/input and the report
// d/input; each run either writes A/input or refuses the report as the input.
TEST(report_races, a_folder_swapped_during_the_run_never_turns_the_report_into_the_input) {
    scratch_dir dir;
    mkdir((dir / "A").c_str(), 0700);
    mkdir((dir / "B").c_str(), 0700);
    write_file(dir / "B/input", input_text);
    struct stat input_before;
    ASSERT_EQ(stat((dir / "B/input").c_str(), &input_before), 0);
    symlink("A", (dir / "d").c_str());
    struct stopped_at_end {
        pid_t pid;
        ~stopped_at_end() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } swapper{fork()};
    ASSERT_GE(swapper.pid, 0);
    if (swapper.pid == 0) {
        const std::string fresh = dir / "d.new";
        for (;;) {
            for (const char* target : {"B", "A"}) {
                symlink(target, fresh.c_str());
                rename(fresh.c_str(), (dir / "d").c_str());
            }
        }
    }
    int written = 0;
    int refused = 0;
    for (int run = 0; run < 300; ++run) {
        const run_result r = run_tool({dir / "B/input", dir / "d/input"});
        struct stat input_now;
        ASSERT_EQ(stat((dir / "B/input").c_str(), &input_now), 0);
        ASSERT_EQ(input_now.st_ino, input_before.st_ino) << "run " << run;
        ASSERT_EQ(read_file(dir / "B/input"), input_text) << "run " << run;
        if (r.status == 0) {
            ++written;
            EXPECT_EQ(read_file(dir / "A/input"), report_text);
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        }
    }
    expect_no_temporary(dir.path);
    for (const char* sub : {"A", "B"}) expect_no_temporary(dir / sub);
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

// A run that rewrites a report in place waits for as long as another holds
// the report's lock, saying so once after a second, and then writes it
// whole; a report renamed over the old one meanwhile is not written through
// the old file, which another name or no name at all leads to now. Each case
// holds the lock from before the run starts; once the run has opened the
// report (and so waits for the lock), it may replace the report by a rename,
// and lets the lock go release_ms milliseconds later.
TEST(report_races, a_rewrite_in_place_waits_for_the_lock_on_the_report) {
    struct {
        const char* name;
        const char* err;  // the line after "lossless-join: REPORT: "; empty for none
        long release_ms;
        bool needs_root;  // a report of another owner
        bool hard_link;   // the report has a second name; otherwise another owner
        bool replace;     // a new report is renamed over the old one meanwhile
    } cases[] = {
        {"a short wait says nothing", "", 200, false, true, false},
        {"a wait of more than a second is told once", "waiting for another run's lock\n", 2000,
         false, true, false},
        {"a hard-linked report replaced while the run waits",
         "was replaced while the report was being written\n", 200, false, true, true},
        {"a report of another owner replaced while the run waits",
         "was replaced while the report was being written\n", 200, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && geteuid() != 0) continue;
        scratch_dir dir;
        scratch_dir io;
        write_file(dir / "input", input_text);
        write_file(dir / "report", old_report);
        if (c.hard_link) {
            link((dir / "report").c_str(), (dir / "other-name").c_str());
        } else {
            chown((dir / "report").c_str(), 4321, 4321);
        }
        const int held = open((dir / "report").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const pid_t pid = start_tool({dir / "input", dir / "report"}, -1, err);
        close(err);
        bool opened = false;
        for (int k = 0; k < 30000 && !opened; ++k) {
            opened = has_open_for_writing(pid, dir / "report");
            if (!opened) {
                const struct timespec tick = {0, 1000000};
                nanosleep(&tick, nullptr);
            }
        }
        EXPECT_TRUE(opened) << "the run did not open the report";
        if (c.replace) {
            write_file(dir / "report.new", "NEW\n");
            rename((dir / "report.new").c_str(), (dir / "report").c_str());
        }
        const struct timespec pause = {c.release_ms / 1000, c.release_ms % 1000 * 1000000};
        nanosleep(&pause, nullptr);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait";
        close(held);
        const int status = exit_status(pid);
        EXPECT_EQ(read_file(io / "err"),
                  *c.err == '\0' ? "" : "lossless-join: " + dir / "report" + ": " + c.err);
        if (c.replace) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(read_file(dir / "report"), "NEW\n");
            if (c.hard_link) {
                EXPECT_EQ(read_file(dir / "other-name"), old_report);
            }
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(read_file(dir / "report"), report_text);
        }
    }
}

// Two runs rewriting the same hard-linked report in place at once take
// turns under the report's lock: the report is always one of the two whole
// reports, never one cut into the other or padded with NUL bytes.
TEST(report_races, two_runs_rewriting_one_report_in_place_leave_one_whole_report) {
    scratch_dir dir;
    // Long reports of different lengths, so that the writes overlap and a
    // mixture shows.
    const std::string header = input_text + "\n";
    std::string long_input = header;
    std::string short_input = header;
    for (int k = 0; k < 1000; ++k) long_input += std::string(999, 'n') + "\n";
    for (int k = 0; k < 800; ++k) short_input += std::string(999, 's') + "\n";
    write_file(dir / "short", short_input);
    write_file(dir / "long", long_input);
    const std::string short_report = short_input + "\n" + "vesztes\xe9gmentes";
    const std::string long_report = long_input + "\n" + "vesztes\xe9gmentes";
    write_file(dir / "report", old_report);
    link((dir / "report").c_str(), (dir / "other-name").c_str());
    for (int pair = 0; pair < 150; ++pair) {
        const pid_t first = start_tool({dir / "long", dir / "report"});
        const pid_t second = start_tool({dir / "short", dir / "report"});
        ASSERT_EQ(exit_status(first), 0);
        ASSERT_EQ(exit_status(second), 0);
        const std::string now = read_file(dir / "report");
        ASSERT_TRUE(now == short_report || now == long_report)
            << "pair " << pair << ": " << now.size() << " bytes";
    }
    expect_no_temporary(dir.path);
}

// A non-blocking standard output (a pipe whose reader is slow) makes a write
// fail with EAGAIN once the pipe is full: the run waits for room and goes on,
// for a report and for an explanation alike.
TEST(report_paths, a_non_blocking_standard_output_is_waited_for) {
    scratch_dir dir;
    std::string text = input_text + "\n";
    const std::string notes(999, 'n');
    for (int k = 0; k < 300; ++k) text += notes + "\n";  // far more than a pipe holds
    write_file(dir / "input", text);
    // 200 rows of 60 columns: tableaux far larger than a pipe holds.
    std::string wide;
    for (int k = 0; k < 200; ++k)
        wide += "C" + std::to_string(k % 60) + ",C" + std::to_string((k + 1) % 60) + "\n";
    write_file(dir / "wide", wide);
    const std::string explanation = run_tool({"--explain", dir / "wide"}).out;
    ASSERT_GT(explanation.size(), std::size_t{1} << 17);
    struct {
        std::vector<std::string> args;
        std::string expected;
    } runs[] = {
        {{dir / "input", "/dev/stdout"}, text + "\n" + "vesztes\xe9gmentes"},
        {{"--explain", dir / "wide"}, explanation},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0]);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        ASSERT_EQ(fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK), 0);
        const pid_t pid = start_tool(run.args, pipe_ends[1]);
        close(pipe_ends[1]);
        struct timespec pause = {0, 200000000};  // the pipe fills meanwhile
        nanosleep(&pause, nullptr);
        std::string got;
        char chunk[4096];
        ssize_t n;
        while ((n = read(pipe_ends[0], chunk, sizeof chunk)) > 0)
            got.append(chunk, static_cast<std::size_t>(n));
        close(pipe_ends[0]);
        EXPECT_EQ(exit_status(pid), 0);
        EXPECT_EQ(got.size(), run.expected.size());
        EXPECT_TRUE(got == run.expected);
    }
}

// The room a memory control group leaves is read from the group's own files
// and those of its ancestors, for both versions of control groups.
TEST(memory_faults, control_group_limits_bound_the_memory_available) {
    const std::uint64_t none = ~std::uint64_t{0};
    struct file {
        const char* path;
        const char* content;
    };
    struct {
        const char* name;
        std::vector<file> tree;  // below the mount point
        const char* proc_cgroup;
        std::uint64_t room;
    } cases[] = {
        {"version 2, own limit",
         {{"a/b/memory.max", "300000000\n"}, {"a/b/memory.current", "100000000\n"}},
         "0::/a/b\n",
         200000000},
        {"version 2, a parent's limit is tighter",
         {{"a/memory.max", "150000000\n"},
          {"a/memory.current", "100000000\n"},
          {"a/b/memory.max", "max\n"},
          {"a/b/memory.current", "90000000\n"}},
         "0::/a/b\n",
         50000000},
        {"version 2, no limit",
         {{"a/memory.max", "max\n"}, {"a/memory.current", "5\n"}},
         "0::/a\n",
         none},
        {"version 2 inside a namespace: the root's files",
         {{"memory.max", "1000\n"}, {"memory.current", "400\n"}},
         "0::/not/visible\n",
         600},
        {"version 1 memory controller",
         {{"memory/x/memory.limit_in_bytes", "5000\n"},
          {"memory/x/memory.usage_in_bytes", "1000\n"}},
         "4:cpuset:/\n3:memory,hugetlb:/x\n",
         4000},
        {"version 1 unlimited",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/x/memory.usage_in_bytes", "1000\n"}},
         "3:memory:/x\n",
         none},
        {"usage over the limit leaves nothing",
         {{"memory.max", "100\n"}, {"memory.current", "200\n"}},
         "0::/\n",
         0},
        {"no control groups", {}, "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir root;
        // Version 2 alone is recognised by its cgroup.controllers file.
        write_file(root / "cgroup.controllers", "memory\n");
        for (const file& f : c.tree) {
            std::string path = root.path;
            const std::string relative = f.path;
            for (std::size_t slash = relative.find('/'); slash != std::string::npos;
                 slash = relative.find('/', slash + 1))
                mkdir((root.path + "/" + relative.substr(0, slash)).c_str(), 0700);
            write_file(root / f.path, f.content);
        }
        std::uint64_t room = 0;
        run_error e;
        EXPECT_TRUE(cgroup_memory_room(c.proc_cgroup, root.path, &room, &e)) << e.what;
        EXPECT_EQ(room, c.room);
    }
}

// Out of descriptors (as under `ulimit -n 4`, where the input holds the last
// one), the files that tell the memory limits cannot be opened: that is an
// error naming the file, never a limit skipped. The check runs in a child
// whose descriptors are used up; it exits 0 when available_memory() refused
// with the expected error.
TEST(memory_faults, no_descriptor_left_for_the_limits_is_an_error) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        std::uint64_t bytes = 0;
        run_error e;
        const bool told = available_memory(&bytes, &e);
        _exit(!told && e.where == "/proc/self/cgroup" && e.what == "open: Too many open files" ? 0
                                                                                               : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

    // A control group tree whose limit file cannot be opened is the same
    // error, naming that file.
    scratch_dir root;
    write_file(root / "cgroup.controllers", "memory\n");
    write_file(root / "memory.max", "1000\n");
    write_file(root / "memory.current", "1\n");
    const pid_t tree_pid = fork();
    ASSERT_GE(tree_pid, 0);
    if (tree_pid == 0) {
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        std::uint64_t room = 0;
        run_error e;
        const bool told = cgroup_memory_room("0::/\n", root.path, &room, &e);
        const std::string file = "/memory.max";
        _exit(!told && e.what == "open: Too many open files" && e.where.size() > file.size() &&
                      e.where.compare(e.where.size() - file.size(), file.size(), file) == 0
                  ? 0
                  : 1);
    }
    ASSERT_EQ(waitpid(tree_pid, &wstatus, 0), tree_pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

// However little address space there is, a run ends with a report or a
// one-line message and status 1 (or, below what the dynamic loader needs,
// status 127 from the loader): never an abort.
TEST(memory_faults, a_tiny_address_space_never_aborts) {
    if (LOSSLESS_JOIN_SANITIZED) GTEST_SKIP() << "sanitizers need an unlimited address space";
    scratch_dir dir;
    write_file(dir / "input", input_text);
    for (std::uint64_t kib = 3000; kib <= 12000; kib += 150) {
        SCOPED_TRACE(kib);
        run_options options;
        options.address_space_limit = kib << 10;
        const run_result r = run_tool({dir / "input", dir / "report"}, options);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 127) << r.status << r.err;
        if (r.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
