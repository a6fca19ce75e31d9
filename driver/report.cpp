// The report writer. The report is the input copied line by line (each line
// up to its first NUL byte), then line ends until the copy ends with one empty
// line, then the verdict with no line end after it.
//
// A regular report file is never written in place: the text goes to a new
// file in the same directory, which is renamed over the report once it has
// been written and closed without error. A failed run therefore leaves an
// existing report exactly as it was and leaves no partial file. A report that
// is a symbolic link to a file is replaced at the link's target. A report
// that exists and is not a regular file (a device such as /dev/null or
// /dev/full, a pipe) cannot be replaced: the text is gathered in memory and
// written to it only once the copy has succeeded.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver_internal.h"

const char lossless_text[] = "vesztes\xe9gmentes";
const char lossy_text[] = "nem vesztes\xe9gmentes";

namespace {

// Where the text goes and how it gets to the report. Whatever it still holds
// when it goes away (an open stream, a temporary file not renamed into place,
// gathered text) is released then, on every path.
struct report_target {
    std::FILE* out = nullptr;
    std::string temporary;  // the file renamed over final_path, if any
    std::string final_path;
    char* memory = nullptr;  // text for a report that is not a regular file
    std::size_t memory_size = 0;

    report_target() = default;
    ~report_target() {
        if (out != nullptr) std::fclose(out);
        if (!temporary.empty()) unlink(temporary.c_str());
        std::free(memory);
    }
    report_target(const report_target&) = delete;
    report_target& operator=(const report_target&) = delete;
};

std::string directory_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool open_target(const std::string& report_path, report_target* t, run_error* e) {
    struct stat st;
    bool exists = stat(report_path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *e = {report_path, std::strerror(EISDIR)};
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        t->out = open_memstream(&t->memory, &t->memory_size);
        if (t->out == nullptr) {
            *e = {report_path, std::strerror(errno)};
            return false;
        }
        return true;
    }

    t->final_path = report_path;
    struct stat link;
    if (exists && lstat(report_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = realpath(report_path.c_str(), nullptr)) {
            t->final_path = resolved;
            std::free(resolved);
        }
    }

    std::string name = directory_of(t->final_path) + "/.lossless-join-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    t->temporary = name;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || (t->out = fdopen(fd, "w")) == nullptr) {
        *e = {report_path, std::strerror(errno)};
        close(fd);
        return false;
    }
    return true;
}

// Writes size bytes of text to the file at path, opened as it is.
bool write_directly(const std::string& path, const char* text, std::size_t size, run_error* e) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        *e = {path, std::strerror(errno)};
        return false;
    }
    errno = 0;
    std::fwrite(text, 1, size, out);
    bool ok = std::fflush(out) == 0 && !std::ferror(out);
    int error = errno;
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) *e = {path, std::strerror(error != 0 ? error : EIO)};
    return ok;
}

// Closes the output; on success moves it into place. Returns false with *e
// set when anything of the output failed; the temporary file then goes with
// *t.
bool finish_target(report_target* t, const std::string& report_path, bool ok, run_error* e) {
    if (ok) {
        errno = 0;
        if (std::fflush(t->out) != 0 || std::ferror(t->out)) {
            *e = {report_path, std::strerror(errno != 0 ? errno : EIO)};
            ok = false;
        }
    }
    errno = 0;
    if (std::fclose(t->out) != 0 && ok) {
        *e = {report_path, std::strerror(errno != 0 ? errno : EIO)};
        ok = false;
    }
    t->out = nullptr;
    if (t->temporary.empty()) return ok && write_directly(report_path, t->memory, t->memory_size, e);
    if (ok && std::rename(t->temporary.c_str(), t->final_path.c_str()) != 0) {
        *e = {report_path, std::strerror(errno)};
        ok = false;
    }
    if (ok) t->temporary.clear();  // in place now: nothing to remove
    return ok;
}

// Copies the input into out. Returns false with *e set when the input cannot
// be read or holds an over-long line; *empty_run receives the number of empty
// lines that end the copy.
bool copy_input(const std::string& input_path, std::FILE* out, int* empty_run, run_error* e) {
    input_file file;
    if (!open_input(input_path, &file, e)) return false;
    line_reader in;
    start_line_reader(&in, file.file);
    int n = 0;
    bool ok = true;
    do {
        const line_status status = read_line(&in);
        if (status != line_read) {
            *e = line_error(in, status, input_path);
            ok = false;
            break;
        }
        const std::size_t length = std::strlen(in.line.get());
        std::fwrite(in.line.get(), 1, length, out);
        n = length == 0 ? (n < 2 ? n + 1 : n) : 0;
        if (!in.at_end) std::putc('\n', out);
    } while (!in.at_end && !std::ferror(out));
    *empty_run = n;
    return ok;
}

}  // namespace

bool write_report(const std::string& input_path, const std::string& report_path, bool verdict,
                  run_error* e) {
    report_target target;
    if (!open_target(report_path, &target, e)) return false;
    int empty_run = 0;
    bool ok = copy_input(input_path, target.out, &empty_run, e);
    if (ok) {
        for (int k = empty_run; k < 2; ++k) std::putc('\n', target.out);
        std::fputs(verdict ? lossless_text : lossy_text, target.out);
    }
    return finish_target(&target, report_path, ok, e);
}
