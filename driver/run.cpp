// The run sequence: refuse a report that is the input itself, read the
// input, check that the chase fits in memory, decide, write the report.
// Everything the run holds (the workspace, the open input) is owned by this
// sequence's locals and released when it returns, by any path.
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "chase/chase.h"
#include "chase/multivalued.h"
#include "driver/memory.h"
#include "driver/report.h"
#include "driver/report_path.h"
#include "driver/run.h"

namespace {

// True when both paths exist and name the same regular file, through any
// spelling, hard link or symbolic link. (A terminal or another device may be
// both: the input is read whole before the report is written.)
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return stat(a.c_str(), &sa) == 0 && S_ISREG(sa.st_mode) && stat(b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Bytes that the chase of ws needs at least, for its initial tableau of
// rows x cols: the chase with multivalued dependencies when ws holds one,
// which grows from there; else the chase of functional dependencies alone,
// which holds only the cells that exist, as if none changed.
std::uint64_t chase_bytes(const workspace& ws, std::uint64_t rows, std::uint64_t cols) {
    return holds_dependency_kind(ws, dependency_kind::multivalued)
               ? multivalued_chase_memory_bytes(rows, cols)
               : chase_memory_bytes(chase_size_of(ws, 0));
}

// Returns false with *e set when the chase of ws cannot hold its initial
// tableau in the memory the system can give, the input being called
// input_path, or when that memory cannot be told.
bool chase_fits(const workspace& ws, const std::string& input_path, run_error* e) {
    const std::uint64_t rows = ws.schema_list.size();
    const std::uint64_t cols = ws.attribute_table.size();
    const std::uint64_t need = chase_bytes(ws, rows, cols);
    char text[200];
    if (need >= std::numeric_limits<std::size_t>::max()) {  // saturated: no address space holds it
        std::snprintf(text, sizeof text,
                      "tableau of %" PRIu64 " rows and %" PRIu64 " columns is too large", rows,
                      cols);
        *e = {input_path, text};
        return false;
    }
    std::uint64_t available = 0;
    if (!available_memory(&available, e)) return false;
    if (need > available) {
        std::snprintf(text, sizeof text,
                      "tableau of %" PRIu64 " rows and %" PRIu64 " columns needs %" PRIu64
                      " bytes of memory, more than the %" PRIu64 " available",
                      rows, cols, need, available);
        *e = {input_path, text};
        return false;
    }
    return true;
}

int run_steps(const std::string& input_path, const std::string& report_path, run_error* e,
              std::vector<run_error>* warnings) {
    if (input_path != "-" && report_path != "-" && same_file(input_path, report_path)) {
        *e = report_is_input_error(report_path);
        return 1;
    }
    workspace ws;
    input_file in;
    if (!load_input(input_path, &in, &ws, e, warnings)) return 1;
    bool verdict = false;
    if (!decide_lossless(ws, input_name(input_path), &verdict, e)) return 1;
    if (!write_report(in, input_path, report_path, verdict, e)) return 1;
    return 0;
}

}  // namespace

bool chase_row_limit(const workspace& ws, std::uint64_t* max_rows, run_error* e) {
    *max_rows = std::numeric_limits<std::uint64_t>::max();
    if (!holds_dependency_kind(ws, dependency_kind::multivalued)) return true;
    std::uint64_t available = 0;
    if (!available_memory(&available, e)) return false;
    *max_rows = multivalued_row_limit(available, ws.attribute_table.size());
    return true;
}

bool decide_lossless(const workspace& ws, const std::string& input_name, bool* verdict,
                     run_error* e) {
    std::uint64_t max_rows = 0;
    if (!chase_row_limit(ws, &max_rows, e)) return false;
    const chase_verdict v = lossless_verdict(ws, max_rows);
    if (v == chase_verdict::too_many_rows) {
        *e = too_many_rows_error(input_name, max_rows);
        return false;
    }
    *verdict = v == chase_verdict::lossless;
    return true;
}

run_error too_many_rows_error(const std::string& input_name, std::uint64_t max_rows) {
    return {input_name, "the chase with multivalued dependencies needs more than " +
                            std::to_string(max_rows) + " rows"};
}

bool load_input(const std::string& input_path, input_file* in, workspace* ws, run_error* e,
                std::vector<run_error>* warnings) {
    const std::string name = input_name(input_path);
    if (!open_input(input_path, in, e)) return false;
    if (!read_input(in->file, name, ws, e, warnings)) return false;
    return chase_fits(*ws, name, e);
}

bool load_input_text(const std::string& text, input_file* in, workspace* ws, run_error* e,
                     std::vector<run_error>* warnings) {
    if (!open_input_text(text, in, e)) return false;
    if (!read_input(in->file, input_text_name, ws, e, warnings)) return false;
    return chase_fits(*ws, input_text_name, e);
}

bool load_input(const std::string& input_path, workspace* ws, run_error* e) {
    input_file in;
    return load_input(input_path, &in, ws, e);
}

int run_lossless_join(const std::string& input_path, const std::string& report_path, run_error* e,
                      std::vector<run_error>* warnings) {
    try {
        return run_steps(input_path, report_path, e, warnings);
    } catch (const std::bad_alloc&) {
        *e = {input_name(input_path), "out of memory"};
    } catch (const std::length_error&) {
        *e = {input_name(input_path), "out of memory"};
    }
    return 1;
}

namespace {

[[noreturn]] void fail_without_memory() {
    static const char message[] = "lossless-join: out of memory\n";
    if (write(2, message, sizeof message - 1) < 0) {
        // Nothing more can be said.
    }
    _exit(1);
}

}  // namespace

void install_failure_handlers() {
    std::set_terminate(fail_without_memory);
    std::signal(SIGXFSZ, SIG_IGN);
}
