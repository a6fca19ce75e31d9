// The repair of a lossy decomposition; see repair.h.
#include "chase/repair.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <limits>

#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "chase/plan.h"

namespace {

// The lossless-join test of the trials' workspace, whose last schema, S,
// alone changes from trial to trial: with functional dependencies only, the
// fast chase on one plan made for all of them. Since adding attributes to S
// never makes a lossless decomposition lossy, an S that holds one already
// found lossless is lossless, and one that some S found lossy holds is
// lossy: those are answered without a chase. The sets found are kept as
// bit sets of words_per_set words each, one after another.
struct trial_test {
    workspace trial;  // ws with S as one more schema
    bool multivalued = false;
    chase_plan plan;
    chase_limits limits;
    tableau t;
    std::size_t words_per_set = 0;
    std::vector<std::uint64_t> lossless;  // the S found lossless
    std::vector<std::uint64_t> lossy;     // the S found lossy
    std::vector<std::uint64_t> tried;     // the S of this trial
};

void start_trials(const workspace& ws, trial_test* test) {
    test->trial = ws;
    test->trial.schema_list.emplace_back();
    test->words_per_set = (ws.attribute_table.size() + 63) / 64;
    test->multivalued = holds_dependency_kind(ws, dependency_kind::multivalued);
    if (test->multivalued) return;
    const auto rows = static_cast<std::int32_t>(test->trial.schema_list.size());
    const auto cols = static_cast<std::int32_t>(test->trial.attribute_table.size());
    test->limits =
        default_chase_limits(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    test->plan = make_chase_plan(test->trial, rows, cols, test->limits.order);
}

// True when one of the sets in found (words words each) holds every column
// of set (holds_set) or is held by set (!holds_set).
bool some_set_related(const std::vector<std::uint64_t>& found,
                      const std::vector<std::uint64_t>& set, bool holds_set) {
    const std::size_t words = set.size();
    for (std::size_t at = 0; at < found.size(); at += words) {
        bool related = true;
        for (std::size_t w = 0; w < words && related; ++w) {
            const std::uint64_t other = found[at + w];
            related = holds_set ? (set[w] & ~other) == 0 : (other & ~set[w]) == 0;
        }
        if (related) return true;
    }
    return false;
}

// True when the decomposition with S = columns (ascending) is lossless.
bool lossless_with(const std::vector<std::int32_t>& columns, trial_test* test) {
    std::vector<std::uint64_t>& set = test->tried;
    set.assign(test->words_per_set, 0);
    for (std::int32_t c : columns) {
        const auto k = static_cast<std::size_t>(c);
        set[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    if (some_set_related(test->lossless, set, false)) return true;
    if (some_set_related(test->lossy, set, true)) return false;
    test->trial.schema_list.back().columns = columns;
    bool lossless = false;
    if (test->multivalued) {
        lossless = is_lossless(test->trial);
    } else {
        make_initial_tableau(test->trial, &test->t);
        chase_tableau_planned(test->trial, test->plan, &test->t, test->limits, nullptr);
        lossless = distinguished_row(test->t) >= 0;
    }
    std::vector<std::uint64_t>& found = lossless ? test->lossless : test->lossy;
    found.insert(found.end(), set.begin(), set.end());
    return lossless;
}

// The greedy removal from every attribute, dropping the columns of order
// from order[first] on, wrapping round. Gives up, returning false, once it
// has kept give_up_at columns (its S cannot be smaller than that); else
// returns true with S in *columns.
bool greedy_removal(const std::vector<std::int32_t>& order, std::size_t first,
                    std::size_t give_up_at, trial_test* test, std::vector<std::int32_t>* columns) {
    *columns = order;
    std::sort(columns->begin(), columns->end());
    std::vector<std::int32_t> without;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::int32_t dropped = order[(first + k) % order.size()];
        without.clear();
        for (std::int32_t c : *columns)
            if (c != dropped) without.push_back(c);
        if (lossless_with(without, test)) {
            columns->swap(without);
        } else if (++kept >= give_up_at) {
            return false;
        }
    }
    return true;
}

// True when the ascending list part holds only columns of the ascending
// list whole.
bool holds_all(const std::vector<std::int32_t>& whole, const std::vector<std::int32_t>& part) {
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// Says what kind of repair S is, and which schema it extends.
void classify(const workspace& ws, schema_repair* repair) {
    const std::vector<std::int32_t>& s = repair->columns;
    if (s.size() == ws.attribute_table.size()) {
        repair->kind = repair_kind::whole;
        return;
    }
    std::size_t largest = 0;
    for (std::size_t r = 0; r < ws.schema_list.size(); ++r) {
        const std::vector<std::int32_t>& held = ws.schema_list[r].columns;
        if (held.size() > largest && holds_all(s, held)) {
            largest = held.size();
            repair->extends_row = static_cast<std::int32_t>(r);
        }
    }
    if (repair->extends_row < 0) return;
    repair->kind = repair_kind::extend;
    const std::vector<std::int32_t>& held =
        ws.schema_list[static_cast<std::size_t>(repair->extends_row)].columns;
    std::set_difference(s.begin(), s.end(), held.begin(), held.end(),
                        std::back_inserter(repair->extension));
}

}  // namespace

void find_repair(const workspace& ws, const std::vector<std::int32_t>& order,
                 schema_repair* repair) {
    assert(order.size() == ws.attribute_table.size());
    trial_test test;
    start_trials(ws, &test);
    // The first rotation gives the repair; a later one replaces it only when
    // strictly smaller. No rotation beats the whole relation.
    std::vector<std::int32_t>& best = repair->columns;
    greedy_removal(order, 0, std::numeric_limits<std::size_t>::max(), &test, &best);
    std::vector<std::int32_t> found;
    for (std::size_t first = 1; first < order.size() && best.size() < order.size(); ++first)
        if (greedy_removal(order, first, best.size(), &test, &found) && found.size() < best.size())
            best.swap(found);
    classify(ws, repair);

    test.trial.schema_list.back().columns = best;
    make_initial_tableau(test.trial, &repair->chased);
    if (test.multivalued)
        chase_multivalued(test.trial, &repair->chased, std::numeric_limits<std::uint64_t>::max(),
                          false);
    else
        chase_tableau_planned(test.trial, test.plan, &repair->chased, test.limits, nullptr);
    repair->completed_row = distinguished_row(repair->chased);
}
