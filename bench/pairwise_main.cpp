// lj-pairwise: the lossless-join tool with the pairwise reference chase in
// place of the fast one, for timing the whole process against it. Reads the
// input and writes the report with the tool's own driver code; only the
// decision differs. With multivalued dependencies the reference is the
// textbook chase with both rules.
//
//   lj-pairwise INPUT REPORT
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "driver/report.h"
#include "driver/run.h"
#include "tests/reference_chase.h"
#include "tests/reference_multivalued.h"
#include "workspace/workspace.h"

namespace {

bool reference_verdict(const workspace& ws) {
    if (!holds_dependency_kind(ws, dependency_kind::multivalued)) return reference_is_lossless(ws);
    std::vector<reference_row> rows;
    reference_multivalued_chase(ws, &rows, std::numeric_limits<std::size_t>::max());
    return reference_has_distinguished(rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: lj-pairwise INPUT REPORT\n", stderr);
        return 2;
    }
    run_error e;
    int status = 0;
    try {
        input_file in;
        workspace ws;
        if (!load_input(argv[1], &in, &ws, &e) ||
            !write_report(in, argv[1], argv[2], reference_verdict(ws), &e))
            status = 1;
    } catch (const std::bad_alloc&) {
        e = {argv[1], "out of memory"};
        status = 1;
    } catch (const std::length_error&) {
        e = {argv[1], "out of memory"};
        status = 1;
    }
    if (status != 0)
        std::fprintf(stderr, "lj-pairwise: %s: %s\n", location(e).c_str(), e.what.c_str());
    return status;
}
