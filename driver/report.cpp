// The report writer. The report is the input copied line by line (each line
// up to its first NUL byte), then line ends until the copy ends with one empty
// line, then the verdict with no line end after it. The copy is made piece by
// piece, so that a large input held in a temporary file is never loaded
// whole.
//
// The copy is read from the input's kept bytes, the very bytes the verdict
// was decided on, so it cannot differ from them whatever happens to the
// input file meanwhile.
//
// Where the text goes, and how it is put in place, is the destination's
// business (destination.h): the writer opens it, writes the text to its sink
// once and commits it.
#include "driver/report.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>

#include "driver/destination.h"

const char lossless_text[] = "vesztes\xe9gmentes";
const char lossy_text[] = "nem vesztes\xe9gmentes";

void report_copy_bytes(report_copy* copy, std::string_view bytes, std::string* out) {
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        if (!copy->line_cut) {
            const std::string_view text = bytes.substr(0, end);
            const std::size_t nul = std::min(text.find('\0'), text.size());
            out->append(text.data(), nul);
            if (nul > 0) copy->line_empty = false;
            copy->line_cut = nul < text.size();
        }
        if (end == bytes.size()) return;
        copy->empty_lines = copy->line_empty ? std::min(copy->empty_lines + 1, 2) : 0;
        out->push_back('\n');
        copy->line_cut = false;
        copy->line_empty = true;
        bytes.remove_prefix(end + 1);
    }
}

void report_copy_end(report_copy* copy, bool verdict, std::string* out) {
    // The last line, even an empty one after a final line end, counts.
    copy->empty_lines = copy->line_empty ? std::min(copy->empty_lines + 1, 2) : 0;
    out->append(static_cast<std::size_t>(2 - copy->empty_lines), '\n');
    out->append(verdict ? lossless_text : lossy_text);
    *copy = report_copy();
}

std::string report_text(std::string_view input, bool verdict) {
    std::string out;
    out.reserve(input.size() + 32);
    report_copy copy;
    report_copy_bytes(&copy, input, &out);
    report_copy_end(&copy, verdict, &out);
    return out;
}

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
    const std::size_t chunk_size = std::size_t{1} << 16;
    std::unique_ptr<char[]> chunk(new char[chunk_size]);
    std::string text;
    report_copy copy;
    for (;;) {
        const std::size_t n = std::fread(chunk.get(), 1, chunk_size, in.file);
        if (n == 0 && std::ferror(in.file)) {
            *e = {input_name(input_path), std::strerror(errno != 0 ? errno : EIO)};
            return false;
        }
        if (n == 0) break;
        text.clear();
        report_copy_bytes(&copy, std::string_view(chunk.get(), n), &text);
        sink_put(out, text.data(), text.size());
        if (out->error != 0) return true;
    }
    text.clear();
    report_copy_end(&copy, verdict, &text);
    sink_put(out, text.data(), text.size());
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
