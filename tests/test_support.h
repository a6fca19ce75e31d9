// Helpers shared by the tests: scratch directories, whole-file reading and
// writing, running the lossless-join binary, comparing a run with a golden
// file, and loading a workspace from text through the real reader.
#ifndef LOSSLESS_JOIN_TEST_SUPPORT_H
#define LOSSLESS_JOIN_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/workspace.h"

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

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The whole content of a file; false when it cannot be read.
bool read_file(const std::string& path, std::string* content);
std::string read_file(const std::string& path);  // empty when unreadable
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// The names in directory dir, sorted, without "." and "..".
std::vector<std::string> directory_entries(const std::string& dir);

// What one run of the binary did.
struct run_result {
    int status = -1;       // exit status, or -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    std::string out;       // standard output
    std::string err;       // standard error
    std::string terminal;  // what the terminal showed, with stdin_terminal
};

// How to start the binary beyond its arguments.
struct run_options {
    std::uint64_t address_space_limit = 0;  // bytes; 0 for none
    std::uint64_t file_size_limit = 0;      // bytes; 0 for none
    std::string stdout_append;              // stdout appends to this file instead
    bool close_stdout = false;              // stdout closed
    bool stdout_reader_gone = false;        // stdout a pipe nobody reads, SIGPIPE ignored
    bool stdin_piped = false;               // stdin is a pipe fed with stdin_text
    std::string stdin_text;
    std::string stdin_file;  // or this file, opened and read from stdin_offset on
    long stdin_offset = 0;
    bool stdin_terminal = false;   // or a terminal (a pseudo-terminal) fed with stdin_text
    std::string cwd;               // the run's working directory, if set
    std::vector<std::string> env;  // NAME=VALUE set for the run
    bool as_nobody = false;        // run as the user and group nobody (needs root)
    std::string program;           // runs this program instead of lossless-join, if set
};

// The user and group ID of nobody, whom tests run the binary as when they need
// a second user.
constexpr unsigned nobody_id = 65534;

// True when this process can run the binary as nobody (it is root and may
// change its user ID).
bool can_run_as_nobody();

// Runs the lossless-join binary with args (argv[1] onwards), stdin empty
// (or a pipe, a file or a terminal, as options say), stdout and stderr captured (but as options
// say). "{pid}" in an argument stands for the process ID of the run itself.
run_result run_tool(const std::vector<std::string>& args, const run_options& options);
run_result run_tool(const std::vector<std::string>& args, std::uint64_t address_space_limit = 0);

// Path of the source tree, for fixtures.
std::string source_dir();

// Fills *ws (which must be empty) from text through read_input on an
// in-memory stream. Returns false with *message set ("LINE: what") when the
// input is refused.
bool load_workspace(const std::string& text, workspace* ws, std::string* message = nullptr);

// Runs the binary on input, writing a report in a scratch directory, and
// checks (as a GoogleTest failure) that it succeeds, prints expected_err on
// standard error (its warnings) and nothing on standard output, and that the
// report equals the file expected_path byte for byte.
void expect_golden_report(const std::string& input_path, const std::string& expected_path,
                          const std::string& expected_err = "");

#endif
