// Test helpers; see test_support.h.
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/driver.h"

// Makes a fresh directory under TMPDIR, or /tmp when TMPDIR is unset or empty. mkdtemp replaces
// the six X's in place, which is why the name is a writable std::string. A failure aborts the
// whole run, so tests never end up sharing a directory.
scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                       "/lossless-join-test-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = name;
}

// nftw calls this for each entry, children before their directory (FTW_DEPTH). The chmod first
// gives the owner back any rights a test took away, so remove can still empty and delete the
// directory.
static int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
    chmod(p, 0700);
    return remove(p);
}

scratch_dir::~scratch_dir() {
    // The top directory is made writable and searchable first, since a test may have left it
    // without those rights.
    chmod(path.c_str(), 0700);
    // FTW_PHYS removes a symbolic link a test left inside instead of following it out of the
    // directory; 16 caps the descriptors nftw keeps open.
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool read_file(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *content = all.str();
    // Streaming rdbuf copies up to end of file, so only a bad stream, not the end-of-file state,
    // counts as failure.
    return !in.bad();
}

std::string read_file(const std::string& path) {
    std::string content;
    // A file that cannot be read gives empty text, so a comparison with it fails instead of
    // erroring.
    return read_file(path, &content) ? content : std::string();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> directory_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // Sorting makes the order independent of readdir's; a directory that cannot be opened gives an
    // empty list.
    std::sort(names.begin(), names.end());
    return names;
}

// Only root can switch ids. The switch is tried in a child, so the test process keeps its own ids,
// and the result is true only when the child exits with 0.
bool can_run_as_nobody() {
    if (geteuid() != 0) return false;
    const pid_t pid = fork();
    if (pid == 0)
        _exit(setgroups(0, nullptr) == 0 && setresgid(nobody_id, nobody_id, nobody_id) == 0 &&
                      setresuid(nobody_id, nobody_id, nobody_id) == 0
                  ? 0
                  : 1);
    int wstatus = 0;
    return pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
           WEXITSTATUS(wstatus) == 0;
}

std::string source_dir() { return LOSSLESS_JOIN_SOURCE_DIR; }

// The child's stdout and stderr go to files in a scratch directory and are read back after it
// ends, so output of any size cannot stall it. Its input is a pipe, a pseudo-terminal, a file, or
// /dev/null when none is chosen.
run_result run_tool(const std::vector<std::string>& args, const run_options& options) {
    scratch_dir io;
    std::string out_path = io / "stdout";
    std::string err_path = io / "stderr";
    run_result result;
    int feed[2] = {-1, -1};
    if (options.stdin_piped && pipe(feed) != 0) {
        std::perror("pipe");
        std::abort();
    }
    // A terminal's input ends with its end-of-file character (Control-D) at
    // the start of a line.
    int terminal = -1;
    std::string terminal_name;
    if (options.stdin_terminal) {
        // With O_NOCTTY the pseudo-terminal never becomes the test's controlling terminal; ptsname
        // names the other side, which the child opens as its input.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            std::perror("posix_openpt");
            std::abort();
        }
        terminal_name = ptsname(terminal);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Exit 126 marks a failure to set up the child, apart from 127 for a failed exec.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
        int in = options.stdin_piped          ? feed[0]
                 : options.stdin_terminal     ? open(terminal_name.c_str(), O_RDWR | O_NOCTTY)
                 : options.stdin_file.empty() ? open("/dev/null", O_RDONLY)
                                              : open(options.stdin_file.c_str(), O_RDONLY);
        if (options.stdin_offset > 0) lseek(in, options.stdin_offset, SEEK_SET);
        // The child must close its copy of the write end, or the program's reads would never reach
        // end of file.
        if (options.stdin_piped) close(feed[1]);
        if (terminal >= 0) close(terminal);
        int out = options.stdout_append.empty()
                      ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                      : open(options.stdout_append.c_str(), O_WRONLY | O_APPEND);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A limit of 0 leaves that resource alone. Setting the soft and hard limits alike keeps
        // the program from raising them.
        for (auto [resource, bytes] :
             {std::pair<int, std::uint64_t>{RLIMIT_AS, options.address_space_limit},
              {RLIMIT_FSIZE, options.file_size_limit}}) {
            struct rlimit limit = {bytes, bytes};
            if (bytes != 0 && setrlimit(resource, &limit) != 0) _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        if (options.close_stdout) close(1);
        if (options.stdout_reader_gone) {
            // As after `trap '' PIPE` in a shell: the write fails with EPIPE.
            int ends[2];
            if (pipe(ends) != 0) _exit(126);
            close(ends[0]);
            dup2(ends[1], 1);
            close(ends[1]);
            signal(SIGPIPE, SIG_IGN);
        }
        // The ids are dropped only after the files are opened. Groups and gid go before uid, since
        // they can no longer be changed once the uid is given up.
        if (options.as_nobody &&
            (setgroups(0, nullptr) != 0 || setresgid(nobody_id, nobody_id, nobody_id) != 0 ||
             setresuid(nobody_id, nobody_id, nobody_id) != 0))
            _exit(126);
        std::vector<char*> argv;
        std::string binary = options.program.empty() ? LOSSLESS_JOIN_BINARY : options.program;
        argv.push_back(&binary[0]);
        std::vector<std::string> copies(args);
        // Each "{pid}" in an argument becomes the child's process id, which the program started by
        // execv keeps.
        const std::string pid = std::to_string(getpid());  // exec keeps it
        for (std::string& a : copies) {
            for (std::size_t at = a.find("{pid}"); at != std::string::npos; at = a.find("{pid}"))
                a.replace(at, 5, pid);
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (options.stdin_piped) {
        // The run may stop reading early (a refused input): a write to a
        // pipe without reader must fail, not end this process.
        close(feed[0]);
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        const char* data = options.stdin_text.data();
        std::size_t left = options.stdin_text.size();
        while (left > 0) {
            const ssize_t n = write(feed[1], data, left);
            // An interrupted write is retried; any other failure stops feeding input.
            if (n <= 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        close(feed[1]);
        sigaction(SIGPIPE, &previous, nullptr);
    }
    int wstatus = 0;
    if (terminal >= 0) {
        const std::string typed = options.stdin_text + "\x04";
        if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
            std::perror("write to the terminal");
        // What the terminal shows is read as it comes, so that it never
        // fills; the run has ended when waitpid says so.
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
        char chunk[4096];
        for (bool ended = false; !ended;) {
            // waitpid is checked before each drain, so the drain that follows the child's end
            // collects everything it left.
            ended = waitpid(pid, &wstatus, WNOHANG) == pid;
            ssize_t n;
            while ((n = read(terminal, chunk, sizeof chunk)) > 0)
                result.terminal.append(chunk, static_cast<std::size_t>(n));
            if (!ended) usleep(1000);
        }
        close(terminal);
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    } else if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

run_result run_tool(const std::vector<std::string>& args, std::uint64_t address_space_limit) {
    run_options options;
    options.address_space_limit = address_space_limit;
    return run_tool(args, options);
}

// On failure message reads "LINE: what", or ": what" when the error carries no line.
bool load_workspace(const std::string& text, workspace* ws, std::string* message) {
    // fmemopen wants a buffer it may point into; a zero-length one is fine.
    std::string copy = text;
    std::FILE* in = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "r");
    if (in == nullptr) {
        std::perror("fmemopen");
        std::abort();
    }
    run_error e;
    const bool ok = read_input(in, "text", ws, &e);
    std::fclose(in);
    if (!ok && message != nullptr) {
        *message = (e.line > 0 ? std::to_string(e.line) : std::string()) + ": " + e.what;
    }
    return ok;
}

void expect_golden_report(const std::string& input_path, const std::string& expected_path,
                          const std::string& expected_err) {
    SCOPED_TRACE(input_path);
    std::string expected;
    ASSERT_TRUE(read_file(expected_path, &expected)) << "cannot read " << expected_path;
    scratch_dir dir;
    // The report goes to a file, so the run is expected to print nothing on stdout and only
    // expected_err on stderr.
    run_result r = run_tool({input_path, dir / "report"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "report"), expected);
}
