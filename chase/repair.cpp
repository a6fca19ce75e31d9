// The repair of a lossy decomposition; see repair.h.
#include "chase/repair.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "chase/plan.h"

namespace {

// The lossless-join test of the trials' workspace, whose schemas alone
// change from trial to trial: with functional dependencies only, the fast
// chase on one plan made for all of them.
struct trial_test {
    const workspace* ws = nullptr;
    bool multivalued = false;
    chase_plan plan;
    chase_limits limits;
    tableau t;
};

void start_trials(const workspace& trial, trial_test* test) {
    test->ws = &trial;
    test->multivalued = holds_dependency_kind(trial, dependency_kind::multivalued);
    if (test->multivalued) return;
    const auto rows = static_cast<std::int32_t>(trial.schema_list.size());
    const auto cols = static_cast<std::int32_t>(trial.attribute_table.size());
    test->limits =
        default_chase_limits(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    test->plan = make_chase_plan(trial, rows, cols, test->limits.order);
}

// True when the trials' workspace, as it now is, is lossless.
bool trial_lossless(trial_test* test) {
    if (test->multivalued) return is_lossless(*test->ws);
    make_initial_tableau(*test->ws, &test->t);
    chase_tableau_planned(*test->ws, test->plan, &test->t, test->limits, nullptr);
    return distinguished_row(test->t) >= 0;
}

}  // namespace

void find_repair(const workspace& ws, const std::vector<std::int32_t>& order,
                 schema_repair* repair) {
    assert(order.size() == ws.attribute_table.size());
    // The trials' workspace: ws with S as one more schema.
    workspace trial = ws;
    trial.schema_list.emplace_back();
    std::vector<std::int32_t>& columns = trial.schema_list.back().columns;
    columns = order;
    std::sort(columns.begin(), columns.end());
    trial_test test;
    start_trials(trial, &test);
    std::vector<std::int32_t> without;
    for (std::int32_t dropped : order) {
        without.clear();
        for (std::int32_t c : columns)
            if (c != dropped) without.push_back(c);
        columns.swap(without);
        if (!trial_lossless(&test)) columns.swap(without);  // needed: put it back
    }
    repair->columns = columns;
    make_initial_tableau(trial, &repair->chased);
    if (holds_dependency_kind(trial, dependency_kind::multivalued))
        chase_multivalued(trial, &repair->chased, std::numeric_limits<std::uint64_t>::max(), false);
    else
        chase_tableau(trial, &repair->chased);
    repair->completed_row = distinguished_row(repair->chased);
}
