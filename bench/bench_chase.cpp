// Benchmarks of the chase on in-memory workspaces: the chase (is_lossless)
// over the generator's families and sizes, and the pairwise reference chase
// at the sizes where it finishes in reasonable time. The workspace is read
// from generated text by the tool's own reader (read_input on an in-memory
// stream), outside the timed loop; each iteration is one whole test: the
// tableau built, chased, and searched for a distinguished row.
//
// Each benchmark's arguments are family (an index into family_names),
// schemas, attributes, dependencies, as lj-generate takes them. The counters
// report the verdict (1 lossless), the cells whose symbol the chase changes,
// and the chase's own counts of its work (merges, relabelled cells, table
// lookups, queued equations); with the pairwise chase, its passes; with
// multivalued dependencies, the rows the chase held when it stopped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bench/generate_input.h"
#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "driver/driver.h"
#include "tests/reference_chase.h"
#include "workspace/workspace.h"

namespace {

const char* const family_names[] = {"chain", "random", "nodeps", "sparse",  "copies", "hub",
                                    "edges", "ring",   "window", "payload", "blocks", "path",
                                    "cycle", "cycle2", "budget", "pairs",   "mvd",    "mvdstop"};

// Fills *ws from the text of an input file through read_input. Returns false
// with *problem set when the reader refuses it.
bool load_text(const std::string& text, workspace* ws, std::string* problem) {
    std::string copy = text;
    std::FILE* in = fmemopen(copy.empty() ? nullptr : &copy[0], copy.size(), "r");
    if (in == nullptr) {
        *problem = "fmemopen failed";
        return false;
    }
    run_error e;
    const bool ok = read_input(in, "generated", ws, &e);
    std::fclose(in);
    if (!ok) *problem = location(e) + ": " + e.what;
    return ok;
}

void chase_bench(benchmark::State& state, bool pairwise) {
    input_request q;
    q.family = family_names[state.range(0)];
    q.schemas = static_cast<int>(state.range(1));
    q.attributes = static_cast<int>(state.range(2));
    q.dependencies = static_cast<int>(state.range(3));
    std::string problem;
    const std::string text = generate_input(q, &problem);
    workspace ws;
    if (text.empty() || !load_text(text, &ws, &problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    std::int32_t passes = 0;
    bool verdict = false;
    while (state.KeepRunning()) {
        verdict = pairwise ? reference_is_lossless(ws, &passes) : is_lossless(ws);
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["lossless"] = verdict ? 1 : 0;
    state.SetLabel(q.family);
    if (pairwise) {
        state.counters["passes"] = passes;
        return;
    }
    if (holds_dependency_kind(ws, dependency_kind::multivalued)) {
        tableau t;  // the multivalued chase adds rows to a materialised tableau
        make_initial_tableau(ws, &t);
        chase_multivalued(ws, &t, std::numeric_limits<std::uint64_t>::max(), true);
        state.counters["rows"] = t.rows;
        return;
    }
    // The counts from the chase as is_lossless runs it, on the cells that
    // exist.
    chase_stats stats;
    std::uint64_t changed = 0;
    chased_distinguished_row(ws, default_chase_limits(ws.schema_list.size()), &stats, &changed);
    state.counters["changed"] = static_cast<double>(changed);
    state.counters["merges"] = static_cast<double>(stats.merges);
    state.counters["relabelled"] = static_cast<double>(stats.moved_cells);
    state.counters["lookups"] = static_cast<double>(stats.rekeys);
    state.counters["queued"] = static_cast<double>(stats.equations);
}

const std::vector<std::string> arg_names = {"family", "schemas", "attributes", "deps"};

enum family_index {
    chain,
    random,
    nodeps,
    sparse,
    copies,
    hub,
    edges,
    ring,
    window,
    payload,
    blocks,
    path,
    cycle,
    cycle2,
    budget,
    pairs,
    mvd,
    mvdstop
};

// Sizes both chases run: the reference takes up to a few seconds here.
void shared_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames(arg_names);
    b->Args({chain, 250, 50, 50})->Args({chain, 500, 100, 100});
    b->Args({random, 500, 100, 100})->Args({nodeps, 500, 100, 100});
    b->Args({edges, 250, 0, 0})->Args({window, 150, 0, 0})->Args({payload, 60, 100, 0});
}

// Sizes only the chase runs: the families' reference sizes and their
// doublings.
void fast_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames(arg_names);
    b->Args({chain, 1000, 200, 200})->Args({chain, 2000, 200, 200});
    b->Args({random, 1000, 300, 300})->Args({random, 2000, 300, 300});
    b->Args({random, 4000, 300, 300})->Args({nodeps, 4000, 300, 300});
    b->Args({window, 1000, 0, 0})->Args({window, 2000, 0, 0});
    b->Args({payload, 400, 1000, 0})->Args({payload, 800, 1000, 0});
    b->Args({blocks, 50, 20000, 0})->Args({blocks, 50, 40000, 0});
    b->Args({edges, 2000, 0, 0})->Args({edges, 4000, 0, 0});
    b->Args({ring, 2000, 0, 0});
    b->Args({sparse, 4000, 20, 20000})->Args({sparse, 8000, 20, 20000});
    b->Args({copies, 20000, 100, 100})->Args({hub, 4000, 1000, 1000});
    b->Args({random, 400000, 20, 20});
    // The fallbacks' families: a chain closed into a cycle, a spent table
    // budget, pairs of shared columns; each beside its doubling.
    b->Args({path, 2500, 0, 0})->Args({path, 5000, 0, 0});
    b->Args({cycle, 2500, 0, 0})->Args({cycle, 5000, 0, 0});
    b->Args({cycle2, 2500, 0, 0})->Args({cycle2, 5000, 0, 0});
    b->Args({budget, 400, 2000, 30})->Args({budget, 800, 2000, 30});
    b->Args({pairs, 50000, 30, 0})->Args({pairs, 50000, 60, 0});
    // k independent multivalued dependencies, k = 8 to 16: to the fixpoint
    // (2^(k+1) + 1 rows), and stopped at the first all-distinguished row.
    for (int k = 8; k <= 16; k += 2) b->Args({mvd, 0, 0, k})->Args({mvdstop, 0, 0, k});
}

BENCHMARK_CAPTURE(chase_bench, fast, false)->Apply(shared_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chase_bench, pairwise, true)->Apply(shared_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chase_bench, fast, false)->Apply(fast_sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
