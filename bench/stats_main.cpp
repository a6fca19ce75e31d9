// lj-chase-stats: chases one input file and prints what the chase did, for
// the benchmark tables: the tableau's size, the cells whose symbol changed,
// the chase's own counts of its work, and the verdict.
//
//   lj-chase-stats INPUT
//
// Prints one line of name=value pairs. Exit status 0, or 1 when the input
// cannot be read.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "driver/driver_internal.h"
#include "workspace/workspace.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: lj-chase-stats INPUT\n", stderr);
        return 2;
    }
    try {
        workspace ws;
        run_error e;
        if (!load_input(argv[1], &ws, &e)) {
            std::fprintf(stderr, "lj-chase-stats: %s: %s\n", e.where.c_str(), e.what.c_str());
            return 1;
        }
        tableau initial;
        make_initial_tableau(ws, &initial);
        tableau t;
        make_initial_tableau(ws, &t);
        chase_stats stats;
        chase_tableau_with(ws, &t,
                           default_chase_limits(static_cast<std::uint64_t>(t.rows),
                                                static_cast<std::uint64_t>(t.cols)),
                           &stats);
        const std::size_t cells =
            static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols);
        std::uint64_t changed = 0;
        for (std::size_t k = 0; k < cells; ++k)
            if (t.cells[k] != initial.cells[k]) ++changed;
        std::printf("rows=%d cols=%d changed=%" PRIu64 " merges=%" PRIu64 " relabelled=%" PRIu64
                    " lookups=%" PRIu64 " queued=%" PRIu64 " sweeps=%" PRIu64 " overflows=%" PRIu64
                    " regrouped=%" PRIu64 " lossless=%d\n",
                    t.rows, t.cols, changed, stats.merges, stats.moved_cells, stats.rekeys,
                    stats.equations, stats.sweeps, stats.overflows, stats.regrouped,
                    distinguished_row(t) >= 0 ? 1 : 0);
    } catch (const std::bad_alloc&) {
        std::fputs("lj-chase-stats: out of memory\n", stderr);
        return 1;
    }
    return 0;
}
