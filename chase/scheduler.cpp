// The scheduler: the pending work of the left sides and who is told of a
// merge.
//
// Equations found while merging are kept per left side and made later, so no
// merge runs inside another. The left sides with work (pending equations, or
// a sweep due) are taken in rounds: within a round by their position in the
// plan's order, and a left side given work by one at or after its own
// position waits for the next round.
//
// A column's readers are the clean left sides reading it: a left side leaves
// the lists when it goes dirty or is regrouped, and comes back when swept. A
// merge tells each reader: one of one column queues one equation, one of
// several looks the relabelled rows up again in its table (keys.cpp), a
// regrouped one goes dirty. Limits, which cost time, never exactness: the
// pending equations of all left sides are at most a number, and an equation
// that finds them at that cap marks its left side dirty instead, which drops
// its pending equations (its sweep finds them anew); a left side that has
// done as much work since its last sweep as a sweep costs is marked dirty the
// same way; a regrouped left side is swept once the rows relabelled in one of
// its columns since its last sweep reach what its sweep costs (a column's
// count and its wake-ups tell, not its readers), or when nothing else is left
// to do.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "chase/run.h"

void start_readers(chase_run* s) {
    const chase_plan& plan = *s->plan;
    const std::size_t n = static_cast<std::size_t>(plan.cols);
    s->first_slot.resize(static_cast<std::size_t>(plan.sides));
    std::int64_t slots = 0;
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        s->first_slot[static_cast<std::size_t>(side)] = slots;
        slots += plan.width(side);
    }
    s->readers.resize(n);
    s->reader_pos.assign(static_cast<std::size_t>(slots), -1);
    s->relabelled.assign(n, 0);
    s->swept_at.assign(static_cast<std::size_t>(slots), 0);
    s->waiting.resize(listed_end(plan));
    s->armed.assign(static_cast<std::size_t>(slots), 0);
}

void add_reader(chase_run* s, std::int32_t side) {
    const int_range cols = s->plan->columns_of(side);
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const std::size_t c = static_cast<std::size_t>(cols[k]);
        const std::size_t slot = side_slot(*s, side, k);
        std::vector<std::int32_t>& list = s->readers[c];
        assert(s->reader_pos[slot] < 0);
        s->reader_pos[slot] = static_cast<std::int64_t>(list.size());
        list.push_back(side);
        s->swept_at[slot] = s->relabelled[c];
    }
}

void drop_reader(chase_run* s, std::int32_t side) {
    const int_range cols = s->plan->columns_of(side);
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const std::size_t slot = side_slot(*s, side, k);
        const std::int64_t at = s->reader_pos[slot];
        if (at < 0) continue;
        std::vector<std::int32_t>& list = s->readers[static_cast<std::size_t>(cols[k])];
        // The last reader takes its place; find which of its columns this is.
        const std::int32_t last = list.back();
        const int_range last_cols = s->plan->columns_of(last);
        for (std::size_t j = 0; j < last_cols.size(); ++j)
            if (last_cols[j] == cols[k]) {
                s->reader_pos[side_slot(*s, last, j)] = at;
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
        drop_reader(s, side);
    }
    if (g.phase != side_phase::put_off) schedule(s, side);
    assert(side_phase_holds(*s, side));
}

void regroup_from_now_on(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    assert(g.phase == side_phase::kept_up);
    lose_table(s, side, false);
    g.phase = side_phase::regrouped_dirty;
    drop_pending(s, side);
    drop_reader(s, side);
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
    if (g.phase == side_phase::regrouped) {
        mark_dirty(s, side);
        return;
    }
    assert(g.phase == side_phase::kept_up);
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

std::int64_t relabelled_since_sweep(const chase_run& s, std::int32_t side) {
    const int_range cols = s.plan->columns_of(side);
    std::int64_t rows = 0;
    for (std::size_t k = 0; k < cols.size(); ++k)
        rows += s.relabelled[static_cast<std::size_t>(cols[k])] - s.swept_at[side_slot(s, side, k)];
    return rows;
}

namespace {

// Puts the put-off left side in the wake-ups of its k-th column, to be woken
// once the rows relabelled there since its sweep reach cost; an entry already
// there is earlier (thresholds only grow) and stays.
void arm(chase_run* s, std::int32_t side, std::size_t k, std::int64_t cost) {
    const std::size_t slot = side_slot(*s, side, k);
    if (s->armed[slot]) return;
    s->armed[slot] = 1;
    std::vector<wake_up>& heap = s->waiting[static_cast<std::size_t>(s->plan->columns_of(side)[k])];
    heap.push_back(wake_up{s->swept_at[slot] + cost, side, static_cast<std::int32_t>(k)});
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
}

// Puts the left side off (again): it waits in its columns' wake-ups.
void put_off(chase_run* s, std::int32_t side, std::int64_t cost) {
    side_state& g = side_at(s, side);
    if (g.phase != side_phase::put_off) s->deferred.push_back(side);
    g.phase = side_phase::put_off;
    for (std::size_t k = 0; k < s->plan->columns_of(side).size(); ++k) arm(s, side, k, cost);
}

// Wakes the put-off left sides whose threshold the listed column c has
// reached: one whose work now pays for its sweep is scheduled, another waits
// again for what it lacks; a stale entry is dropped.
void wake_put_off(chase_run* s, std::int32_t c) {
    std::vector<wake_up>& heap = s->waiting[static_cast<std::size_t>(c)];
    const std::int64_t now = s->relabelled[static_cast<std::size_t>(c)];
    while (!heap.empty() && heap.front().threshold <= now) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const wake_up w = heap.back();
        heap.pop_back();
        s->armed[side_slot(*s, w.side, static_cast<std::size_t>(w.k))] = 0;
        const side_state& g = side_at(s, w.side);
        if (g.phase != side_phase::put_off || g.scheduled || g.live == 0) continue;
        const std::int64_t cost = sweep_cost(*s, w.side);
        if (relabelled_since_sweep(*s, w.side) >= cost)
            schedule(s, w.side);
        else
            arm(s, w.side, static_cast<std::size_t>(w.k), cost);
    }
}

}  // namespace

// See tell_readers(). A reader that goes dirty leaves the list while it is
// told, so the list is walked by index, and the entry at k is read again
// when its reader left.
void tell_readers_now(chase_run* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                      bool stay_was_alone) {
    const std::size_t column = static_cast<std::size_t>(c);
    if (!s->waiting[column].empty() &&
        s->waiting[column].front().threshold <= s->relabelled[column])
        wake_put_off(s, c);
    const bool was_grouped = s->moved.size() >= 2;
    const std::vector<std::int32_t>& readers = s->readers[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < readers.size();) {
        const std::int32_t side = readers[k];
        tell_reader(s, side, c, old_id, stay_head, stay_was_alone, was_grouped);
        if (k < readers.size() && readers[k] == side) ++k;
    }
}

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
        while (s->in_this_round > 0 || s->in_next_round > 0) {
            if (s->in_this_round == 0) {
                std::swap(s->this_round, s->next_round);  // the next round, emptied
                std::swap(s->in_this_round, s->in_next_round);
                s->at = -1;
            }
            // The least position of this round: all come after the last one.
            std::size_t word = static_cast<std::size_t>(s->at + 1) / 64;
            while (s->this_round[word] == 0) ++word;
            const std::uint64_t bits = s->this_round[word];
            s->this_round[word] = bits & (bits - 1);
            --s->in_this_round;
            s->at = static_cast<std::int32_t>(word * 64 +
                                              static_cast<std::size_t>(__builtin_ctzll(bits)));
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
            if (g.phase == side_phase::regrouped_dirty || g.phase == side_phase::put_off) {
                const std::int64_t cost = sweep_cost(*s, side);
                if (relabelled_since_sweep(*s, side) < cost) {
                    put_off(s, side, cost);
                    ++s->stats.deferred;
                    continue;
                }
            }
            sweep(s, side);
            assert(chase_state_holds(*s, false));
        }
        assert(chase_state_holds(*s, false));
        if (s->deferred.empty()) break;
        // Nothing else is left: sweep the left sides put off, in a new round.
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
