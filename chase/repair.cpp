// The repair of a lossy decomposition; see repair.h.
#include "chase/repair.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "chase/multivalued_reading.h"
#include "chase/multivalued_row.h"
#include "chase/plan.h"

namespace {

// A row of the chased tableau is distinguished only in columns that its
// schema determines: mapped onto the two rows that agree exactly on the
// closure of that schema (they satisfy every functional dependency), the
// tableau's rows stay on them at every step, the schema's row on the second.
// So when no schema's closure is every column, a trial whose S has a
// closure short of every column is lossy without a chase. The dependencies
// here are the lines as sets of columns, each once.
struct closure_rules {
    std::int32_t cols = 0;
    std::vector<std::vector<std::int32_t>> lhs;
    std::vector<std::vector<std::int32_t>> rhs;
    std::vector<std::vector<std::int32_t>> reading;  // by column: the rules whose lhs holds it
    std::vector<std::int32_t> missing;               // scratch: by rule, lhs columns not yet in
    std::vector<char> in;                            // scratch: by column
    std::vector<std::int32_t> queue;                 // scratch
};

void start_closure_rules(const workspace& ws, closure_rules* rules) {
    rules->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    rules->reading.assign(ws.attribute_table.size(), {});
    std::set<std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>> lines;
    for (const dependency& d : ws.dependency_list) {
        auto line = std::make_pair(column_set(d.lhs), column_set(d.rhs));
        if (!lines.insert(line).second) continue;
        for (std::int32_t c : line.first)
            rules->reading[static_cast<std::size_t>(c)].push_back(
                static_cast<std::int32_t>(rules->lhs.size()));
        rules->lhs.push_back(std::move(line.first));
        rules->rhs.push_back(std::move(line.second));
    }
}

// True when the closure of columns under the rules is every column.
bool closure_is_whole(const std::vector<std::int32_t>& columns, closure_rules* rules) {
    std::vector<char>& in = rules->in;
    std::vector<std::int32_t>& queue = rules->queue;
    in.assign(static_cast<std::size_t>(rules->cols), 0);
    queue.clear();
    auto add = [&in, &queue](const std::vector<std::int32_t>& more) {
        for (std::int32_t c : more)
            if (in[static_cast<std::size_t>(c)] == 0) {
                in[static_cast<std::size_t>(c)] = 1;
                queue.push_back(c);
            }
    };
    rules->missing.resize(rules->lhs.size());
    for (std::size_t k = 0; k < rules->lhs.size(); ++k) {
        rules->missing[k] = static_cast<std::int32_t>(rules->lhs[k].size());
        if (rules->lhs[k].empty()) add(rules->rhs[k]);
    }
    add(columns);
    for (std::size_t next = 0; next < queue.size(); ++next)
        for (std::int32_t k : rules->reading[static_cast<std::size_t>(queue[next])])
            if (--rules->missing[static_cast<std::size_t>(k)] == 0)
                add(rules->rhs[static_cast<std::size_t>(k)]);
    return queue.size() == static_cast<std::size_t>(rules->cols);
}

// A workspace with only functional dependencies whose last schema, S, alone
// changes from trial to trial, and the fast chase's plan made once for all
// of them. When no schema before S has a closure of every column, a trial
// whose S has a closure short of every column is lossy (see closure_rules)
// and is answered without a chase.
struct planned_test {
    workspace ws;
    chase_plan plan;
    chase_limits limits;
    bool closure_decides = false;
    closure_rules rules;  // ws's dependencies, each line once
};

// Makes test's plan and closure rules for its workspace as it stands.
void start_planned_test(planned_test* test) {
    const auto rows = static_cast<std::int32_t>(test->ws.schema_list.size());
    const auto cols = static_cast<std::int32_t>(test->ws.attribute_table.size());
    test->limits = default_chase_limits(static_cast<std::uint64_t>(rows));
    test->plan = make_chase_plan(test->ws, rows, cols, test->limits.order);
    start_closure_rules(test->ws, &test->rules);
    test->closure_decides = true;
    for (std::size_t r = 0; r + 1 < test->ws.schema_list.size(); ++r)
        if (closure_is_whole(test->ws.schema_list[r].columns, &test->rules))
            test->closure_decides = false;
}

// The decomposition of test's workspace with S = columns, chased into *t.
void chase_planned(const std::vector<std::int32_t>& columns, planned_test* test, tableau* t) {
    test->ws.schema_list.back().columns = columns;
    make_initial_tableau(test->ws, t);
    chase_tableau_planned(test->ws, test->plan, t, test->limits, nullptr);
}

// True when test's decomposition with S = columns is lossless; *t is
// scratch.
bool planned_lossless(const std::vector<std::int32_t>& columns, planned_test* test, tableau* t) {
    if (test->closure_decides && !closure_is_whole(columns, &test->rules)) return false;
    chase_planned(columns, test, t);
    return distinguished_row(*t) >= 0;
}

// The stronger sets of a trial_test choose between two functional forms for
// each of the first max_stronger_bits multivalued dependencies.
constexpr std::size_t max_stronger_bits = 6;

// The rows the chases of the input's dependencies without one of the
// multivalued ones may add, in all, for one trial.
constexpr std::uint64_t small_chase_rows = 1024;

// The lossless-join test of the trials' workspace, whose last schema, S,
// alone changes from trial to trial. With functional dependencies only,
// the fast chase on one plan made for all of them (exact).
//
// With multivalued dependencies, such tests answer most trials before the
// multivalued chase is run: one without the multivalued dependencies
// (weaker), and others with each X ->> Y written as a functional
// dependency (stronger): as X -> Y, or as X -> Z for the columns Z outside
// X and Y. The dependencies of weaker are some of the input's, so what
// they make lossless the input's make lossless; X -> Y implies X ->> Y,
// and X -> Z implies X ->> Z, which is X ->> Y, so what any stronger set
// leaves lossy the input's leave lossy. X -> Y for every X ->> Y is tried
// first, then weaker, then a multivalued chase of at most first_chase_rows
// rows (see repair_settings). Only past those rows are the other stronger sets
// tried (there are 2^max_stronger_bits at most, each a plan of its own), in the order of their
// numbers from the one that last found a trial lossy on: a lossy trial is then most often answered
// without the whole multivalued chase, which would have to run to its end to show it. Last, before
// the whole chase, the input's dependencies without one of the multivalued ones (some of the
// input's, so what they make lossless is lossless), in chases that add at most small_chase_rows
// rows in all: a lossless trial is then often shown so long before the whole chase reaches its
// all-distinguished row.
//
// Since adding attributes to S never makes a lossless decomposition lossy,
// an S that holds one already found lossless is lossless, and one that some
// S found lossy holds is lossy: those are answered without a chase. The
// sets found are kept as bit sets of words_per_set words each, one after
// another.
struct trial_test {
    workspace trial;  // with multivalued dependencies: ws with S as one more schema
    bool multivalued = false;
    planned_test exact;   // without them: ws with S as one more schema, each line once
    planned_test weaker;  // with them: trial without them
    // With them: trial with each written as functional, X -> Z where bit k
    // of the index is set for the k-th multivalued dependency, else X -> Y;
    // made when first needed.
    std::vector<planned_test> stronger;
    std::vector<char> stronger_made;
    std::vector<std::size_t> multivalued_at;  // the multivalued dependencies' indices
    std::size_t last_lossy = 0;               // the stronger set that last found one lossy
    // With them: trial without the k-th multivalued dependency, by k; made
    // when first needed.
    std::vector<workspace> without_one;
    repair_settings settings;
    int smaller_misses = 0;        // trials in a row that none of those showed lossless
    std::size_t last_smaller = 0;  // the one that last showed a trial lossless
    tableau t;
    // With them: the last S that the multivalued chase of the trial showed
    // lossless, and that chase, stopped at its all-distinguished row, with
    // its end; kept for the repair's row when S is the repair.
    std::vector<std::int32_t> stopped_columns;
    tableau stopped;
    multivalued_end stopped_end = multivalued_end::fixpoint;
    std::size_t words_per_set = 0;
    std::vector<std::uint64_t> lossless;  // the S found lossless
    std::vector<std::uint64_t> lossy;     // the S found lossy
    std::vector<std::uint64_t> tried;     // the S of this trial
};

void start_trials(const workspace& ws, trial_test* test) {
    test->words_per_set = (ws.attribute_table.size() + 63) / 64;
    test->multivalued = holds_dependency_kind(ws, dependency_kind::multivalued);
    if (!test->multivalued) {
        // The trials' workspace holds each line once, as the rules do: a
        // line written again equates nothing more, and the chase ends with
        // the same tableau.
        closure_rules lines;
        start_closure_rules(ws, &lines);
        workspace& trial = test->exact.ws;
        trial.attribute_table = ws.attribute_table;
        trial.schema_list = ws.schema_list;
        trial.schema_list.emplace_back();
        trial.first_seen = ws.first_seen;
        for (std::size_t k = 0; k < lines.lhs.size(); ++k) {
            dependency d;
            d.lhs = lines.lhs[k];
            d.rhs = lines.rhs[k];
            trial.dependency_list.push_back(std::move(d));
        }
        start_planned_test(&test->exact);
        return;
    }
    test->trial = ws;
    test->trial.schema_list.emplace_back();
    test->weaker.ws = test->trial;
    std::vector<dependency>& kept = test->weaker.ws.dependency_list;
    kept.erase(
        std::remove_if(kept.begin(), kept.end(),
                       [](const dependency& d) { return d.kind == dependency_kind::multivalued; }),
        kept.end());
    start_planned_test(&test->weaker);
    for (std::size_t k = 0; k < ws.dependency_list.size(); ++k)
        if (ws.dependency_list[k].kind == dependency_kind::multivalued)
            test->multivalued_at.push_back(k);
    const std::size_t m = test->multivalued_at.size();
    const std::size_t sets =
        m < max_stronger_bits ? std::size_t{1} << m : std::size_t{1} << max_stronger_bits;
    test->stronger.resize(sets);
    test->stronger_made.assign(sets, 0);
}

// The stronger set of test numbered set (see trial_test), made and
// planned when first asked for.
planned_test* stronger_test(std::size_t set, trial_test* test) {
    planned_test& stronger = test->stronger[set];
    if (test->stronger_made[set] != 0) return &stronger;
    test->stronger_made[set] = 1;
    read_as_functional(test->trial, set, &stronger.ws);
    start_planned_test(&stronger);
    return &stronger;
}

// True when the decomposition with S = columns is lossless by the input's
// dependencies without one of its multivalued ones, chased for at most
// small_chase_rows rows added in all. (Fewer multivalued dependencies
// often reach the all-distinguished row with far fewer rows.)
bool some_smaller_set_lossless(const std::vector<std::int32_t>& columns, trial_test* test) {
    const std::size_t m = test->multivalued_at.size();
    // Without its only one: weaker, already tried. After two trials in a
    // row that none of these sets showed lossless, they are not tried
    // again (on independent multivalued dependencies each is needed).
    if (m < 2 || test->smaller_misses >= 2) return false;
    if (test->without_one.empty()) {
        test->without_one.resize(m);
        for (std::size_t k = 0; k < m; ++k) {
            workspace& w = test->without_one[k];
            w = test->trial;
            w.dependency_list.erase(w.dependency_list.begin() +
                                    static_cast<std::ptrdiff_t>(test->multivalued_at[k]));
        }
    }
    // The rows of these chases together stay within small_chase_rows, the
    // set that last showed a trial lossless first.
    std::uint64_t rows = small_chase_rows;
    for (std::size_t k = 0; k < m && rows > 0; ++k) {
        const std::size_t set = (test->last_smaller + k) % m;
        workspace& w = test->without_one[set];
        w.schema_list.back().columns = columns;
        tableau t;
        make_initial_tableau(w, &t);
        const std::uint64_t initial = static_cast<std::uint64_t>(t.rows);
        const multivalued_end end = chase_multivalued(w, &t, initial + rows, true);
        if (end == multivalued_end::distinguished ||
            (end == multivalued_end::fixpoint && distinguished_row(t) >= 0)) {
            test->smaller_misses = 0;
            test->last_smaller = set;
            return true;
        }
        rows -= std::min(rows, static_cast<std::uint64_t>(t.rows) - initial);
    }
    ++test->smaller_misses;
    return false;
}

// The multivalued chase of the trial with S = columns, of at most max_rows
// rows, stopped at its first all-distinguished row: the verdict, as
// lossless_verdict() gives it; a lossless one keeps the chase in test.
chase_verdict stopped_verdict(const std::vector<std::int32_t>& columns, std::uint64_t max_rows,
                              trial_test* test) {
    test->trial.schema_list.back().columns = columns;
    tableau t;
    make_initial_tableau(test->trial, &t);
    const multivalued_end end = chase_multivalued(test->trial, &t, max_rows, true);
    if (end == multivalued_end::too_many_rows) return chase_verdict::too_many_rows;
    if (distinguished_row(t) < 0) return chase_verdict::lossy;
    test->stopped_columns = columns;
    test->stopped = std::move(t);
    test->stopped_end = end;
    return chase_verdict::lossless;
}

// True when one of test's stronger sets leaves the decomposition with S =
// columns lossy.
bool some_stronger_lossy(const std::vector<std::int32_t>& columns, trial_test* test) {
    const std::size_t sets = test->stronger.size();
    for (std::size_t k = 0; k < sets; ++k) {
        const std::size_t set = (test->last_lossy + k) % sets;
        if (!planned_lossless(columns, stronger_test(set, test), &test->t)) {
            test->last_lossy = set;
            return true;
        }
    }
    return false;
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
    bool lossless = false;
    if (!test->multivalued) {
        lossless = planned_lossless(columns, &test->exact, &test->t);
    } else if (!planned_lossless(columns, stronger_test(0, test), &test->t)) {
        lossless = false;
    } else if (planned_lossless(columns, &test->weaker, &test->t)) {
        lossless = true;
    } else {
        // A small multivalued chase first; past its rows, the other
        // stronger sets, and only then the whole chase.
        const chase_verdict small = stopped_verdict(columns, test->settings.first_chase_rows, test);
        if (small != chase_verdict::too_many_rows) {
            lossless = small == chase_verdict::lossless;
        } else if (test->settings.other_readings && some_stronger_lossy(columns, test)) {
            lossless = false;
        } else {
            if (some_smaller_set_lossless(columns, test)) {
                lossless = true;
            } else {
                const chase_verdict whole =
                    stopped_verdict(columns, std::numeric_limits<std::uint64_t>::max(), test);
                if (whole == chase_verdict::too_many_rows) throw std::bad_alloc();
                lossless = whole == chase_verdict::lossless;
            }
        }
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

void find_repair(const workspace& ws, const std::vector<std::int32_t>& order, schema_repair* repair,
                 const repair_settings& settings) {
    assert(order.size() == ws.attribute_table.size());
    trial_test test;
    start_trials(ws, &test);
    test.settings = settings;
    // The first rotation gives the repair; a later one replaces it only when
    // strictly smaller. No rotation beats the whole relation.
    std::vector<std::int32_t>& best = repair->columns;
    // With multivalued dependencies: the trial's chase that last showed best
    // lossless, when best was shown so by the last such chase of its
    // rotation (most often so); the repair's row is found from it.
    bool best_stopped = false;
    tableau stopped;
    multivalued_end stopped_end = multivalued_end::fixpoint;
    auto keep_stopped = [&]() {
        best_stopped = test.multivalued && test.stopped_columns == best;
        if (!best_stopped) return;
        stopped = std::move(test.stopped);
        stopped_end = test.stopped_end;
        test.stopped_columns.clear();
    };
    greedy_removal(order, 0, std::numeric_limits<std::size_t>::max(), &test, &best);
    keep_stopped();
    std::vector<std::int32_t> found;
    for (std::size_t first = 1; first < order.size() && best.size() < order.size(); ++first)
        if (greedy_removal(order, first, best.size(), &test, &found) &&
            found.size() < best.size()) {
            best.swap(found);
            keep_stopped();
        }
    classify(ws, repair);

    if (test.multivalued) {
        test.trial.schema_list.back().columns = best;
        repair->completed_row =
            best_stopped
                ? multivalued_completed_row_from(test.trial, &stopped, stopped_end, &repair->chased)
                : multivalued_completed_row(test.trial, &repair->chased);
    } else {
        chase_planned(best, &test.exact, &repair->chased);
        repair->completed_row = distinguished_row(repair->chased);
    }
}
