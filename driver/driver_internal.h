// The driver's own pieces, shared by its files and by the tests: the line
// reader, the input file's owner, the report writer and the reading of how
// much memory the system can give.
#ifndef LOSSLESS_JOIN_DRIVER_INTERNAL_H
#define LOSSLESS_JOIN_DRIVER_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "driver/driver.h"

// An open stream read line by line into a buffer of its own. The stream is
// borrowed: the reader never closes it.
struct line_reader {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> line;  // max_line_length + 1 bytes, NUL-terminated
    std::size_t length = 0;        // bytes of the last line read, NUL bytes included
    std::int64_t line_number = 0;  // of the line last read, from 1
    bool at_end = false;           // the end of the stream has been reached
    int error = 0;                 // errno of a failed read
};

enum line_status {
    line_read,      // line holds the next line (empty once at_end)
    line_too_long,  // the line has more than max_line_length characters
    line_failed,    // the stream could not be read; see error
};

// Starts reading file from its current position. Throws std::bad_alloc.
void start_line_reader(line_reader* in, std::FILE* file);

// Reads the next line into in->line, NUL-terminated: the characters up to a
// line feed (consumed, not stored) or the end of the stream. Once the end has
// been reached every further read gives an empty line.
line_status read_line(line_reader* in);

// The error for a read_line() that did not give a line, on the input called
// name.
run_error line_error(const line_reader& in, line_status status, const std::string& name);

// An input file opened for reading, closed when the object goes away.
struct input_file {
    std::FILE* file = nullptr;
    struct stat st = {};  // the file's status when it was opened
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
};

// Opens path for reading into *f and records its status. Returns false with
// *e set when it cannot.
bool open_input(const std::string& path, input_file* f, run_error* e);

// True when the open input still has the size and modification time it had
// when it was opened; otherwise false with *e set ("changed while being
// read"), for the input called name.
bool input_unchanged(const input_file& in, const std::string& name, run_error* e);

// Reads the input file at input_path into *ws, which must be empty, as every
// run does: the file must be a readable regular file whose content the
// reader accepts, and the chase of the workspace must fit in memory. Returns
// false with *e set otherwise. The first form leaves the file open in *in,
// for the report's copy; the second closes it.
bool load_input(const std::string& input_path, input_file* in, workspace* ws, run_error* e);
bool load_input(const std::string& input_path, workspace* ws, run_error* e);

// Writes the report: the input, read again from the start of in, copied
// line by line, line ends enough to leave one empty line, and the verdict.
// On failure (returns false with *e set) an existing report is left as it
// was, but for a report streamed to a device, a pipe or an open descriptor.
// Refuses an input that changed since it was opened.
bool write_report(const input_file& in, const std::string& input_path,
                  const std::string& report_path, bool verdict, run_error* e);

// The error for a report path that names the input file itself.
run_error report_is_input_error(const std::string& report_path);

// Memory the system can give this process now, in bytes, or the maximum
// value when it cannot tell.
std::uint64_t available_memory();

// The least room left under the memory limits of the control groups that
// proc_cgroup (the text of /proc/self/cgroup) names, read from the tree
// mounted at sys_cgroup (normally /sys/fs/cgroup), or the maximum value when
// no limit applies.
std::uint64_t cgroup_memory_room(const std::string& proc_cgroup, const std::string& sys_cgroup);

#endif
