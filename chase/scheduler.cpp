// The scheduler: the pending work of the left sides and who is told of a
// merge.
//
// Equations found while merging are kept per left side and made later, so no
// merge runs inside another. The left sides with work (pending equations, or
// a sweep due) are taken in rounds: within a round by their position in the
// plan's order, and a left side given work by one at or after its own
// position waits for the next round.
//
// A column's readers are the swept left sides reading it. A merge tells each
// of them: one of one column queues one equation, one of several looks the
// relabelled rows up again in its table (keys.cpp), a regrouped one counts
// them. Limits, which cost time, never exactness: the pending equations of
// all left sides are at most a number, and an equation that finds them at
// that cap marks its left side dirty instead, which drops its pending
// equations (its sweep finds them anew); a left side that has done as much
// work since its last sweep as a sweep costs is marked dirty the same way;
// a regrouped left side is swept once the rows relabelled in its columns
// reach what its sweep costs, or when nothing else is left to do.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chase/run.h"

namespace {}  // namespace

// The entry of reader_pos for the k-th column of the left side.
std::size_t reader_slot(const chase_run& s, std::int32_t side, std::size_t k) {
    return static_cast<std::size_t>(s.plan->side_lists.at[3 * static_cast<std::size_t>(side)]) + k;
}

void add_reader(chase_run* s, std::int32_t side) {
    const int_range cols = s->plan->columns_of(side);
    for (std::size_t k = 0; k < cols.size(); ++k) {
        std::vector<std::int32_t>& list = s->readers[static_cast<std::size_t>(cols[k])];
        assert(s->reader_pos[reader_slot(*s, side, k)] < 0);
        s->reader_pos[reader_slot(*s, side, k)] = static_cast<std::int64_t>(list.size());
        list.push_back(side);
    }
}

void drop_reader(chase_run* s, std::int32_t side) {
    const int_range cols = s->plan->columns_of(side);
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const std::size_t slot = reader_slot(*s, side, k);
        const std::int64_t at = s->reader_pos[slot];
        if (at < 0) continue;
        std::vector<std::int32_t>& list = s->readers[static_cast<std::size_t>(cols[k])];
        // The last reader takes its place; find which of its columns this is.
        const std::int32_t last = list.back();
        const int_range last_cols = s->plan->columns_of(last);
        for (std::size_t j = 0; j < last_cols.size(); ++j)
            if (last_cols[j] == cols[k]) {
                s->reader_pos[reader_slot(*s, last, j)] = at;
                break;
            }
        list[static_cast<std::size_t>(at)] = last;
        list.pop_back();
        s->reader_pos[slot] = -1;
    }
}

// Drops the left side's pending equations and releases their memory.
void drop_pending(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    s->pending_total -= g.pending.size();
    std::vector<row_pair>().swap(g.pending);
}

// Marks the left side (kept_up or regrouped, or dirty already) to be swept
// again at its turn; its pending equations are dropped, as the sweep finds
// them anew.
void mark_dirty(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    if (g.phase == side_phase::kept_up) {
        g.phase = side_phase::dirty;
        drop_pending(s, side);
        drop_reader(s, side);
    } else if (g.phase == side_phase::regrouped) {
        g.phase = side_phase::regrouped_dirty;
    }
    if (g.phase != side_phase::put_off) schedule(s, side);
    assert(side_phase_holds(*s, side));
}

void regroup_from_now_on(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    assert(g.phase == side_phase::kept_up);
    lose_table(s, side);
    g.phase = side_phase::regrouped_dirty;
    drop_pending(s, side);
    schedule(s, side);
    assert(side_phase_holds(*s, side));
}

namespace {

// Tells reader side of column c of a merge; see tell_readers().
void tell_reader(chase_run* s, std::int32_t side, std::int32_t c, std::int32_t old_id,
                 std::int32_t stay_head, bool stay_was_alone, bool was_grouped) {
    side_state& g = side_at(s, side);
    if (g.live == 0) {  // finished: drop it from the lists
        drop_reader(s, side);
        return;
    }
    if (is_regrouped(g.phase)) {
        // Count what a table would have looked up; sweep once that is as
        // much as a sweep costs.
        g.work += static_cast<std::int64_t>(s->moved.size());
        if (g.phase == side_phase::regrouped) {
            mark_dirty(s, side);
        } else if (g.phase == side_phase::put_off && !g.scheduled &&
                   g.work >= sweep_cost(*s, side)) {
            schedule(s, side);
        }
        return;
    }
    if (g.phase != side_phase::kept_up) return;  // a sweep is due anyway (never listed)
    if (s->plan->width(side) == 1) {
        push_equation(s, side, stay_head, old_id);
        return;
    }
    g.work += static_cast<std::int64_t>(s->moved.size());
    if (g.work > work_limit(*s, side)) {
        mark_dirty(s, side);
        return;
    }
    for (std::size_t j = 0; j < s->moved.size() && g.phase == side_phase::kept_up; ++j)
        rekey(s, side, c, old_id, was_grouped, s->moved[j]);
    if (stay_was_alone && g.phase == side_phase::kept_up &&
        keyable(*s, s->plan->columns_of(side), stay_head))
        key_and_queue(s, side, stay_head);
}

}  // namespace

// Tells the left sides reading the listed column c that the class old_id,
// whose rows are s->moved, has joined the class with head row stay_head
// (alone before when stay_was_alone). A reader that goes dirty leaves the
// list while it is told, so the list is walked by index, and the entry at k
// is read again when its reader left.
void tell_readers(chase_run* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                  bool stay_was_alone) {
    const bool was_grouped = s->moved.size() >= 2;
    const std::vector<std::int32_t>& readers = s->readers[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < readers.size();) {
        const std::int32_t side = readers[k];
        tell_reader(s, side, c, old_id, stay_head, stay_was_alone, was_grouped);
        if (k < readers.size() && readers[k] == side) ++k;
    }
}

namespace {}  // namespace

namespace {

// Makes the left side's pending equations.
void make_pending(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    // Making them gives no left side work of its own: its columns do not
    // change, so the list stays as it is until dropped.
    s->stats.equations += g.pending.size();
    make_equations(s, side, g.pending);
    drop_pending(s, side);
}

}  // namespace

// Works the left sides with work, round after round, until none has any.
void run_to_end(chase_run* s) {
    for (std::int32_t side : s->plan->order) schedule(s, side);
    for (;;) {
        while (!s->heap.empty()) {
            std::pop_heap(s->heap.begin(), s->heap.end(), std::greater<>());
            const std::uint64_t key = s->heap.back();
            s->heap.pop_back();
            s->round = static_cast<std::uint32_t>(key >> 32);
            s->at = static_cast<std::int32_t>(key & 0xFFFFFFFFULL);
            const std::int32_t side = s->plan->order[static_cast<std::size_t>(s->at)];
            side_state& g = side_at(s, side);
            g.scheduled = false;
            if (g.live == 0) {
                drop_pending(s, side);
                continue;
            }
            if (!is_dirty(g.phase)) {
                make_pending(s, side);
                continue;
            }
            if ((g.phase == side_phase::regrouped_dirty || g.phase == side_phase::put_off) &&
                g.work < sweep_cost(*s, side)) {
                if (g.phase == side_phase::regrouped_dirty) {
                    g.phase = side_phase::put_off;
                    s->deferred.push_back(side);
                }
                ++s->stats.deferred;
                continue;
            }
            sweep(s, side);
            assert(chase_state_holds(*s, false));
        }
        assert(chase_state_holds(*s, false));
        if (s->deferred.empty()) break;
        // Nothing else is left: sweep the left sides put off, in a new round.
        ++s->round;
        s->at = -1;
        std::vector<std::int32_t> put_off;
        put_off.swap(s->deferred);
        for (std::int32_t side : put_off) {
            side_state& g = side_at(s, side);
            if (!is_dirty(g.phase)) continue;
            g.phase = side_phase::due;
            schedule(s, side);
        }
    }
    assert(chase_state_holds(*s, true));
}
