// lj-chase-stats: chases one input file and prints what the chase did, for
// the benchmark tables: the tableau's size, the cells whose symbol changed,
// the chase's own counts of its work, and the verdict.
//
//   lj-chase-stats [--table-bytes N] [--queue N] [--sweep-after N] [--reversed] INPUT
//
// The options replace one of the limits is_lossless() uses (chase_internal.h),
// to time the chase on the paths those limits push it onto. Prints one line
// of name=value pairs. Exit status 0, 1 when the input cannot be read, 2 on a
// usage error.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "driver/run.h"
#include "workspace/workspace.h"

namespace {

int usage() {
    std::fputs("usage: lj-chase-stats [--table-bytes N] [--queue N] [--sweep-after N] "
               "[--reversed] INPUT\n",
               stderr);
    return 2;
}

// The number in text, or false when it is not one.
bool number(const char* text, std::uint64_t* value) {
    char* end = nullptr;
    *value = std::strtoull(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    // Limits given on the command line: a set flag and a value each.
    bool set[3] = {false, false, false};
    std::uint64_t value[3] = {0, 0, 0};
    bool reversed = false;
    int k = 1;
    for (; k < argc && std::strncmp(argv[k], "--", 2) == 0; ++k) {
        const std::string option = argv[k];
        if (option == "--reversed") {
            reversed = true;
            continue;
        }
        const int which = option == "--table-bytes"   ? 0
                          : option == "--queue"       ? 1
                          : option == "--sweep-after" ? 2
                                                      : -1;
        if (which < 0 || k + 1 >= argc || !number(argv[k + 1], &value[which])) return usage();
        set[which] = true;
        ++k;
    }
    if (k + 1 != argc) return usage();
    try {
        workspace ws;
        run_error e;
        if (!load_input(argv[k], &ws, &e)) {
            std::fprintf(stderr, "lj-chase-stats: %s: %s\n", location(e).c_str(), e.what.c_str());
            return 1;
        }
        if (holds_dependency_kind(ws, dependency_kind::multivalued)) {
            std::fprintf(stderr,
                         "lj-chase-stats: %s: multivalued dependencies are not this "
                         "chase's (bench_chase counts their rows)\n",
                         argv[k]);
            return 1;
        }
        const auto rows = static_cast<std::int32_t>(ws.schema_list.size());
        const auto cols = static_cast<std::int32_t>(ws.attribute_table.size());
        chase_limits limits = default_chase_limits(static_cast<std::uint64_t>(rows));
        if (set[0]) {
            limits.table_bytes = value[0];
            limits.table_bytes_per_cell = 0;
        }
        if (set[1]) limits.queue_entries = value[1];
        if (set[2])
            limits.sweep_after = static_cast<std::int64_t>(
                std::min<std::uint64_t>(value[2], std::uint64_t{1} << 62));
        if (reversed) limits.order = sweep_order::reversed;
        // The chase as the program runs it: the cells that exist, no
        // materialised tableau.
        chase_stats stats;
        std::uint64_t changed = 0;
        const std::int32_t distinguished = chased_distinguished_row(ws, limits, &stats, &changed);
        std::printf("rows=%d cols=%d changed=%" PRIu64 " merges=%" PRIu64 " relabelled=%" PRIu64
                    " lookups=%" PRIu64 " queued=%" PRIu64 " sweeps=%" PRIu64 " again=%" PRIu64
                    " overflows=%" PRIu64 " regrouped=%" PRIu64 " deferred=%" PRIu64
                    " twins=%" PRIu64 " lossless=%d\n",
                    rows, cols, changed, stats.merges, stats.moved_cells, stats.rekeys,
                    stats.equations, stats.sweeps, stats.sweeps_again, stats.overflows,
                    stats.regrouped, stats.deferred, stats.twins, distinguished >= 0 ? 1 : 0);
    } catch (const std::bad_alloc&) {
        std::fputs("lj-chase-stats: out of memory\n", stderr);
        return 1;
    }
    return 0;
}
