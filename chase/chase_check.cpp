// The run's invariants, checked under assertions only: the columns' classes,
// the tables, the left sides' phases and the scheduler's marks, and at the
// end that every dependency holds. They read everything, so they run only on
// tableaux of up to 2^16 cells, which is every input of the tests and of the
// fuzz target; larger ones are left to those.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chase/run.h"

// Invariant checks, under assertions only. They read everything, so they
// run only on tableaux of up to 2^16 cells, which is every input of the
// tests and of the fuzz target; larger ones are left to those.
namespace {

constexpr std::uint64_t checked_cells = std::uint64_t{1} << 16;

// Class lists circular, each member labelled by its class, the -1 class led
// by its head, the counts of classes and grouped rows right, each class of
// several rows listed by its head.
bool listed_column_holds(const chase_run& s, std::int32_t c) {
    const column_cells& cells = column(s, c);
    const auto col = [&](std::int32_t r) { return value_of(cells, r); };
    const auto next = [&](std::int32_t r) { return next_of(cells, r); };
    const std::size_t k = static_cast<std::size_t>(c);
    std::vector<char> seen(static_cast<std::size_t>(s.rows), 0);
    std::int32_t classes = 0;
    std::int32_t grouped = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        if (seen[static_cast<std::size_t>(r)]) continue;
        ++classes;
        const std::int32_t id = col(r);
        if (head_of(s, c, id) < 0 || col(head_of(s, c, id)) != id) return false;
        std::int32_t members = 0;
        std::int32_t j = r;
        do {
            if (j < 0 || j >= s.rows || seen[static_cast<std::size_t>(j)] || col(j) != id)
                return false;
            seen[static_cast<std::size_t>(j)] = 1;
            ++members;
            j = next(j);
        } while (j != r);
        if (members > 1) grouped += members;
        // A row in a class with others has a cell.
        if (members > 1 && !has_cell(cells, r)) return false;
    }
    if (classes != s.classes[k] || grouped != s.grouped[k]) return false;
    // The rows holding -1 counted, and marked when the column keeps bits.
    const std::vector<std::uint64_t>& bits = s.minus_bits[k];
    if (!bits.empty() && bits.size() != row_words(s)) return false;
    std::int32_t minus = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        const bool held = col(r) == distinguished_symbol;
        minus += held ? 1 : 0;
        if (!bits.empty() &&
            held !=
                ((bits[static_cast<std::size_t>(r) / 64] >> (static_cast<unsigned>(r) % 64)) & 1))
            return false;
    }
    if (minus != s.minus_rows[k]) return false;
    // The rows grouped marked, when the column keeps bits.
    const std::vector<std::uint64_t>& grouped_bits = s.grouped_bits[k];
    if (!grouped_bits.empty() && grouped_bits.size() != row_words(s)) return false;
    for (std::int32_t r = 0; r < s.rows && !grouped_bits.empty(); ++r)
        if ((next(r) != r) !=
            ((grouped_bits[static_cast<std::size_t>(r) / 64] >> (static_cast<unsigned>(r) % 64)) &
             1))
            return false;
    // Each class of several rows has its head listed once.
    std::vector<char> listed(static_cast<std::size_t>(s.rows), 0);
    std::int32_t heads = 0;
    for (std::int32_t r : s.grouped_heads[k]) {
        if (r < 0 || r >= s.rows) return false;
        if (!heads_group(s, c, r)) continue;
        if (listed[static_cast<std::size_t>(r)]) return false;
        listed[static_cast<std::size_t>(r)] = 1;
        ++heads;
    }
    std::int32_t groups = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) groups += heads_group(s, c, r) ? 1 : 0;
    return heads == groups;
}

// Parents smaller than their rows, roots holding -1 or themselves, the count
// of classes right.
bool forest_column_holds(const chase_run& s, std::int32_t c) {
    const column_cells& col = column(s, c);
    std::int32_t roots = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        const std::int32_t p = value_of(col, r);
        if (is_root(p, r))
            ++roots;
        else if (p > r)
            return false;
    }
    return roots == s.classes[static_cast<std::size_t>(c)];
}

// A kept table holds one representative per tuple but the tuple of -1s,
// each under its tuple's hash and keyable; the left side notes the row of
// that tuple instead.
bool table_holds(const chase_run& s, std::int32_t side) {
    const int_range cols = s.plan->columns_of(side);
    const key_table& tb =
        s.tables[static_cast<std::size_t>(s.sides[static_cast<std::size_t>(side)].table)];
    std::size_t used = 0;
    for (std::uint64_t slot : tb.slots) {
        if (slot == 0) continue;
        ++used;
        const std::int32_t r = slot_row(slot);
        if (!keyable(s, cols, r) || slot_hash(slot) != tuple_hash(s, cols, r, -1, 0)) return false;
        if (find_same(s, cols, tb, slot_hash(slot), r) != r) return false;  // one per tuple
    }
    // The row noted for the tuple of -1s holds it, and no row of it is in
    // the table.
    const std::int32_t kept = s.sides[static_cast<std::size_t>(side)].all_distinguished;
    if (kept >= 0 && !distinguished_in_all(s, cols, kept)) return false;
    for (std::uint64_t slot : tb.slots)
        if (slot != 0 && distinguished_in_all(s, cols, slot_row(slot))) return false;
    return used == tb.used;
}

// Each row's count of listed columns it is grouped in is right; its hash,
// while kept, is the sum over the listed columns of its class's; each twin
// is one class in every named column with a row that is not one.
bool twins_hold(const chase_run& s) {
    std::vector<std::uint64_t> hashes(static_cast<std::size_t>(s.rows), 0);
    std::vector<std::pair<std::uint64_t, std::int32_t>> others;  // (hash, row), not twins
    std::uint64_t twins = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        std::uint64_t& h = hashes[static_cast<std::size_t>(r)];
        std::int32_t grouped_in = 0;
        for (std::int32_t c = 0; c < s.cols; ++c) {
            if (!is_listed(s, c)) continue;
            h += twin_hash(c, cell_of(s, c, r));
            grouped_in += alone(s, c, r) ? 0 : 1;
        }
        if (grouped_in != s.grouped_in[static_cast<std::size_t>(r)]) return false;
        if (!s.row_hash.empty() && h != s.row_hash[static_cast<std::size_t>(r)]) return false;
        if (is_twin(s, r))
            ++twins;
        else
            others.emplace_back(h, r);
    }
    if (twins != s.stats.twins || (s.twin_bits.empty() && !s.row_hash.empty())) return false;
    std::sort(others.begin(), others.end());
    const auto root = [&](std::int32_t c, std::int32_t r) {
        const column_cells& col = column(s, c);
        while (!is_root(value_of(col, r), r)) r = value_of(col, r);
        return r;
    };
    for (std::int32_t r = 0; r < s.rows; ++r) {
        if (!is_twin(s, r)) continue;
        const std::uint64_t h = hashes[static_cast<std::size_t>(r)];
        bool found = false;
        for (auto it = std::lower_bound(others.begin(), others.end(), std::make_pair(h, -1));
             !found && it != others.end() && it->first == h; ++it) {
            found = true;
            for (std::int32_t c = 0; c < s.cols && found; ++c) {
                if (!s.plan->named[static_cast<std::size_t>(c)]) continue;
                found = is_listed(s, c) ? cell_of(s, c, r) == cell_of(s, c, it->second)
                                        : root(c, r) == root(c, it->second);
            }
        }
        if (!found) return false;
    }
    return true;
}

// When drained, every dependency holds: rows agreeing on a left side are
// equal on its targets.
bool dependencies_hold(const chase_run& s) {
    const chase_plan& plan = *s.plan;
    std::vector<std::int32_t> by_tuple(static_cast<std::size_t>(s.rows));
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const int_range cols = plan.columns_of(side);
        for (std::int32_t r = 0; r < s.rows; ++r) by_tuple[static_cast<std::size_t>(r)] = r;
        auto class_of = [&](std::int32_t c, std::int32_t r) {
            const column_cells& col = column(s, c);
            if (is_listed(s, c)) return value_of(col, r);
            while (!is_root(value_of(col, r), r)) r = value_of(col, r);
            return r;
        };
        std::sort(by_tuple.begin(), by_tuple.end(), [&](std::int32_t a, std::int32_t b) {
            for (std::int32_t c : cols)
                if (class_of(c, a) != class_of(c, b)) return class_of(c, a) < class_of(c, b);
            return a < b;
        });
        for (std::size_t k = 1; k < by_tuple.size(); ++k) {
            const std::int32_t a = by_tuple[k - 1];
            const std::int32_t b = by_tuple[k];
            bool agree = true;
            for (std::int32_t c : cols) agree = agree && class_of(c, a) == class_of(c, b);
            if (!agree) continue;
            for (std::int32_t c : plan.targets_of(side))
                if (class_of(c, a) != class_of(c, b)) return false;
        }
    }
    return true;
}

// Every left side with targets left that is swept and not dirty is listed as
// a reader of each of its columns, and no dirty one is; each place noted is
// where the left side stands.
bool readers_hold(const chase_run& s) {
    const chase_plan& plan = *s.plan;
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const side_state& g = s.sides[static_cast<std::size_t>(side)];
        const int_range cols = plan.columns_of(side);
        const bool should = !is_dirty(g.phase);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const std::int64_t at = s.reader_pos[side_slot(s, side, k)];
            const std::vector<std::int32_t>& list = s.readers[static_cast<std::size_t>(cols[k])];
            if (at >= 0 && (static_cast<std::size_t>(at) >= list.size() ||
                            list[static_cast<std::size_t>(at)] != side))
                return false;
            if (g.live > 0 && (at >= 0) != should) return false;
        }
    }
    std::size_t listed = 0;
    for (const std::vector<std::int32_t>& list : s.readers) listed += list.size();
    std::size_t noted = 0;
    for (std::int64_t at : s.reader_pos) noted += at >= 0 ? 1 : 0;
    return listed == noted;
}

// Each left side and column armed has one wake-up in that column, and every
// put-off left side with targets left has one in each of its columns.
bool wake_ups_hold(const chase_run& s) {
    const chase_plan& plan = *s.plan;
    std::vector<char> entered(s.armed.size(), 0);
    for (std::size_t c = 0; c < s.waiting.size(); ++c)
        for (const wake_up& w : s.waiting[c]) {
            const std::size_t slot = side_slot(s, w.side, static_cast<std::size_t>(w.k));
            if (plan.columns_of(w.side)[static_cast<std::size_t>(w.k)] !=
                    static_cast<std::int32_t>(c) ||
                entered[slot])
                return false;
            entered[slot] = 1;
        }
    if (entered != s.armed) return false;
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const side_state& g = s.sides[static_cast<std::size_t>(side)];
        if (g.phase != side_phase::put_off || g.scheduled || g.live == 0) continue;
        for (std::size_t k = 0; k < plan.columns_of(side).size(); ++k)
            if (!s.armed[side_slot(s, side, k)]) return false;
    }
    return true;
}

}  // namespace

// The run's invariants: the columns' classes, the tables, and the marks
// agreeing with the lists (a side is in a round exactly when marked
// scheduled, pending equations only for kept-up sides, their count,
// the finished count). When drained (the run is over), every dependency
// holds too.
bool chase_state_holds(const chase_run& s, bool drained) {
    if (static_cast<std::uint64_t>(s.rows) * static_cast<std::uint64_t>(s.cols) > checked_cells)
        return true;
    const chase_plan& plan = *s.plan;
    for (std::int32_t c = 0; c < plan.cols; ++c) {
        if (!plan.named[static_cast<std::size_t>(c)]) continue;
        if (is_listed(s, c) ? !listed_column_holds(s, c) : !forest_column_holds(s, c)) return false;
    }
    // The left sides with work: this round's all come after the one worked on.
    std::vector<char> with_work(static_cast<std::size_t>(plan.sides), 0);
    std::size_t this_round = 0;
    std::size_t next_round = 0;
    for (std::size_t k = 0; k < plan.order.size(); ++k) {
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        const bool now = (s.this_round[k / 64] & bit) != 0;
        const bool next = (s.next_round[k / 64] & bit) != 0;
        if (now && static_cast<std::int64_t>(k) <= s.at) return false;
        this_round += now ? 1 : 0;
        next_round += next ? 1 : 0;
        if (now || next) with_work[static_cast<std::size_t>(plan.order[k])] = 1;
    }
    if (this_round != s.in_this_round || next_round != s.in_next_round) return false;
    std::uint64_t pending = 0;
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const side_state& g = s.sides[static_cast<std::size_t>(side)];
        if (g.scheduled != (with_work[static_cast<std::size_t>(side)] != 0)) return false;
        std::int32_t live = 0;
        for (std::int32_t c : plan.targets_of(side))
            if (s.classes[static_cast<std::size_t>(c)] > 1) ++live;
        if (live != g.live) return false;
        pending += g.pending.size();
        if (!side_phase_holds(s, side)) return false;
        if (g.live > 0 && g.phase == side_phase::kept_up && g.table >= 0 && !table_holds(s, side))
            return false;
        if (drained && g.live > 0 && (is_dirty(g.phase) || !g.pending.empty())) return false;
    }
    if (pending != s.pending_total) return false;
    if (!readers_hold(s) || !wake_ups_hold(s) || !twins_hold(s)) return false;
    return !drained || dependencies_hold(s);
}

bool side_phase_holds(const chase_run& s, std::int32_t side) {
    const side_state& g = s.sides[static_cast<std::size_t>(side)];
    // Pending equations only for a kept-up left side waiting for its turn.
    if (!g.pending.empty() && (g.phase != side_phase::kept_up || !g.scheduled)) return false;
    // A dirty left side with targets left waits in a round, unless put off
    // (or not yet swept: the run puts those in a round when it starts).
    if (g.live > 0 && is_dirty(g.phase) && g.phase != side_phase::put_off &&
        g.phase != side_phase::unswept && !g.scheduled)
        return false;
    // Only left sides of several columns have a table to lose; a regrouped
    // one holds none, and notes no row of it.
    if (is_regrouped(g.phase) &&
        (g.table < 0 || !s.tables[static_cast<std::size_t>(g.table)].slots.empty() ||
         g.all_distinguished >= 0))
        return false;
    return true;
}
