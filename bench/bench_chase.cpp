// Benchmarks of the chase on in-memory workspaces: the fast chase
// (is_lossless) over the generator's families and sizes, and the pairwise
// reference chase at the sizes where it finishes in reasonable time. The
// workspace is filled from generated text through the real line parsers,
// outside the timed loop; each iteration is one whole test: both tableaux
// built, all passes, the verdict.
//
// Each benchmark's arguments are family (0 chain, 1 random, 2 nodeps),
// schemas, attributes, dependencies; the counters report the passes run and
// the verdict (1 lossless).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/generate_input.h"
#include "chase/chase.h"
#include "tests/reference_chase.h"
#include "workspace/workspace.h"

namespace {

const char* const family_names[] = {"chain", "random", "nodeps"};

// Fills the workspace from the text of an input file, as the reader would:
// schema lines up to the first blank line, dependency lines up to the next.
// Aborts on a line the parsers refuse (the generator never writes one).
void load_text(const std::string& text) {
    free_schemas();
    free_dependencies();
    free_attributes();
    bool in_dependencies = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::size_t length = end - pos;
        if (length > max_line_length) std::abort();
        std::memcpy(line_buffer, text.data() + pos, length);
        line_buffer[length] = '\0';
        pos = end + 1;
        if (is_blank_line(line_buffer)) {
            if (in_dependencies) break;
            in_dependencies = true;
            settle_attribute_table();
            continue;
        }
        if (!in_dependencies) {
            parse_schema_line();
        } else {
            std::string problem;
            if (!parse_dependency_line(&problem)) std::abort();
        }
    }
    settle_attribute_table();
}

void chase_bench(benchmark::State& state, bool pairwise) {
    input_request q;
    q.family = family_names[state.range(0)];
    q.schemas = static_cast<int>(state.range(1));
    q.attributes = static_cast<int>(state.range(2));
    q.dependencies = static_cast<int>(state.range(3));
    std::string problem;
    std::string text = generate_input(q, &problem);
    if (text.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    load_text(text);
    std::int32_t passes = 0;
    bool verdict = false;
    while (state.KeepRunning()) {
        verdict = pairwise ? reference_is_lossless(&passes) : is_lossless(&passes);
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["passes"] = passes;
    state.counters["lossless"] = verdict ? 1 : 0;
    state.SetLabel(q.family);
    free_schemas();
    free_dependencies();
    free_attributes();
}

const std::vector<std::string> arg_names = {"family", "schemas", "attributes", "deps"};

// Sizes both chases run: the reference takes up to a few seconds here.
void shared_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames(arg_names);
    b->Args({0, 250, 50, 50})->Args({0, 500, 100, 100});
    b->Args({1, 500, 100, 100})->Args({2, 500, 100, 100});
}

// Sizes only the fast chase runs: the targets and the doubling series.
void fast_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames(arg_names);
    b->Args({0, 1000, 200, 200})->Args({0, 2000, 200, 200});
    b->Args({0, 1000, 300, 300})->Args({0, 2000, 300, 300})->Args({0, 4000, 300, 300});
    b->Args({1, 1000, 300, 300})->Args({1, 2000, 300, 300})->Args({1, 4000, 300, 300});
    b->Args({2, 4000, 300, 300});
}

BENCHMARK_CAPTURE(chase_bench, fast, false)->Apply(shared_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chase_bench, pairwise, true)->Apply(shared_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chase_bench, fast, false)->Apply(fast_sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
