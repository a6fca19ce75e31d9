// The report writer. The report is the input copied line by line (each line
// up to its first NUL byte), then line ends until the copy ends with one empty
// line, then the verdict with no line end after it.
//
// The copy is read from the input's kept bytes, the very bytes the verdict
// was decided on, so it cannot differ from them whatever happens to the
// input file meanwhile.
//
// Where the text goes, and how it is put in place, is the destination's
// business (destination.h): the writer opens it, writes the text to its sink
// once and commits it.
#include "driver/report.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "driver/destination.h"

const char lossless_text[] = "vesztes\xe9gmentes";
const char lossy_text[] = "nem vesztes\xe9gmentes";

namespace {

// Writes the report's text to out: the kept input from its start, the
// closing line ends and the verdict. Returns false with *e set when the kept
// input cannot be read again; write errors are left in out->error for the
// caller.
bool write_text(const input_file& in, const std::string& input_path, bool verdict, sink* out,
                run_error* e) {
    if (std::fseek(in.file, 0, SEEK_SET) != 0) {
        *e = {input_name(input_path), std::strerror(errno)};
        return false;
    }
    std::clearerr(in.file);
    line_reader reader;
    start_line_reader(&reader, in.file);
    int empty_run = 0;
    do {
        const line_status status = read_line(&reader);
        if (status != line_read) {
            *e = line_error(reader, status, input_name(input_path));
            return false;
        }
        const std::size_t length = std::strlen(reader.line.get());
        sink_put(out, reader.line.get(), length);
        empty_run = length == 0 ? (empty_run < 2 ? empty_run + 1 : empty_run) : 0;
        if (!reader.at_end) sink_put(out, "\n", 1);
    } while (!reader.at_end && out->error == 0);
    for (int k = empty_run; k < 2; ++k) sink_put(out, "\n", 1);
    const char* text = verdict ? lossless_text : lossy_text;
    sink_put(out, text, std::strlen(text));
    sink_flush(out);
    return true;
}

}  // namespace

bool write_report(const input_file& in, const std::string& input_path,
                  const std::string& report_path, bool verdict, run_error* e) {
    assert(in.file != nullptr);
    destination d;
    return open_destination(report_path, in, &d, e) &&
           write_text(in, input_path, verdict, &d.out, e) && commit_destination(&d, e);
}
