// The input's reading: the line reader that the parse and the report's copy
// share, and the input file, read once and kept whole.
#ifndef LOSSLESS_JOIN_DRIVER_INPUT_H
#define LOSSLESS_JOIN_DRIVER_INPUT_H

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

// The input, read once. Its bytes are kept (in memory, or in an unlinked
// temporary file when they are many), and everything that reads the input
// after the opening (the parse, the check of the notes, the report's copy)
// reads the kept bytes: the copy is exactly the text that was decided on,
// whatever happens to the input meanwhile, and an input that can be read only
// once (a pipe, a terminal, standard input) works like a file. The source's
// descriptor stays open while the object lives, so that a report path naming
// a descriptor can never be the input's own.
struct input_file {
    std::FILE* file = nullptr;  // the kept bytes, a stream read from its start
    struct stat st = {};        // the source's status when it was opened
    int source_fd = -1;         // the source's descriptor (0 for standard input)
    bool owns_source = false;   // source_fd is closed with the object
    std::string bytes;          // the kept bytes while they are in memory
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;
};

// Kept bytes beyond this many go to a temporary file instead of memory.
constexpr std::size_t input_in_memory_max = std::size_t{16} << 20;

// An input that is not a regular file (its size unknown until its end) is
// refused beyond this many bytes, before it fills the temporary file system.
constexpr std::uint64_t piped_input_max = std::uint64_t{256} << 20;

// The name of an input path in messages: "standard input" for "-".
std::string input_name(const std::string& path);

// Opens path for reading ("-" is standard input) into *f, reads it to its end
// and keeps its bytes. Returns false with *e set when it cannot be opened or
// read, is a directory, is a regular file that changed while it was read, or
// holds more bytes than can be kept.
bool open_input(const std::string& path, input_file* f, run_error* e);

// The name in messages of an input given as text in memory.
constexpr char input_text_name[] = "input";

// Makes *f hold text as the kept bytes of an input that has no file (the
// source descriptor stays -1). Returns false with *e set when the stream on
// them cannot be opened.
bool open_input_text(const std::string& text, input_file* f, run_error* e);

#endif
