// Groups of rows that move together. Rows equated by earlier dependencies
// often end in one small class of column after column: the same set of rows,
// again and again. A left side that reads such columns would key each of
// those rows in each of its sweeps, only to find them in one tuple and alike
// on its targets. So the run keeps a partition of some rows into groups, and
// per dense listed column a bit per row, set when the row's class there is
// exactly its group (whole). A sweep drops the rows whole in every column it
// keys on and in every target of more than one class: their tuple is their
// group, a class of each target, so they make no equation, and no other row
// shares their tuple.
//
// A group is made from a class of at most group_cap rows, other than -1's,
// that a merge in a dense listed column forms and that is no group yet,
// unless a group of its rows is still whole in some column (the set that
// moved together through more columns is kept); the groups its rows were in
// are dissolved first. A group never changes: a new set is a new group.
// Making and marking groups stops while the rows merges walked for it pass
// group_budget(), which grows with what the sweeps it serves key, so a run
// whose sweeps all keep tables pays it only for about as many rows as the
// tableau has.
//
// Invariants: the members of a group link in a circular list (group_next)
// and name its leader (group_of), which holds its size; a row in no group
// names -1. A row's whole bit in column c is set only when its class in c is
// its group, and then so are those of all its group's members; each column
// where a group's bits are set is in its leader's group_columns (which may
// list columns where they no longer are, each at most once), and its
// leader's group_whole counts those columns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chase/run.h"

namespace {

// The most rows a group holds: a merge walks at most this many rows more.
constexpr std::size_t group_cap = 16;

inline std::uint64_t bit_of(std::int32_t r) {
    return std::uint64_t{1} << (static_cast<unsigned>(r) % 64);
}
inline std::size_t word_of(std::int32_t r) { return static_cast<std::size_t>(r) / 64; }

bool whole_bit(const std::vector<std::uint64_t>& bits, std::int32_t r) {
    return !bits.empty() && (bits[word_of(r)] & bit_of(r)) != 0;
}

// Clears the whole bits of the members of the group of leader g in the
// column whose bits are *bits.
void clear_group_bits(chase_run* s, std::vector<std::uint64_t>* bits, std::int32_t g) {
    --s->group_whole[static_cast<std::size_t>(g)];
    std::int32_t r = g;
    do {
        (*bits)[word_of(r)] &= ~bit_of(r);
        r = s->group_next[static_cast<std::size_t>(r)];
    } while (r != g);
}

// Marks the group of leader g whole in the dense listed column c.
void mark_whole(chase_run* s, std::int32_t g, std::int32_t c) {
    std::vector<std::uint64_t>& bits = s->whole_bits[static_cast<std::size_t>(c)];
    if (bits.empty()) bits.assign(row_words(*s), 0);
    std::int32_t r = g;
    do {
        bits[word_of(r)] |= bit_of(r);
        r = s->group_next[static_cast<std::size_t>(r)];
    } while (r != g);
    s->group_columns[static_cast<std::size_t>(g)].push_back(c);
    ++s->group_whole[static_cast<std::size_t>(g)];
}

// Dissolves the group of leader g: clears its members' whole bits wherever
// they are set, and takes them out of it.
void dissolve(chase_run* s, std::int32_t g) {
    std::vector<std::int32_t>& columns = s->group_columns[static_cast<std::size_t>(g)];
    for (std::int32_t c : columns) {
        std::vector<std::uint64_t>& bits = s->whole_bits[static_cast<std::size_t>(c)];
        if (whole_bit(bits, g)) clear_group_bits(s, &bits, g);
    }
    columns.clear();
    s->group_whole[static_cast<std::size_t>(g)] = 0;
    std::int32_t r = g;
    do {
        const std::int32_t next = s->group_next[static_cast<std::size_t>(r)];
        s->group_of[static_cast<std::size_t>(r)] = -1;
        s->group_next[static_cast<std::size_t>(r)] = r;
        r = next;
    } while (r != g);
}

}  // namespace

void start_groups(chase_run* s) {
    const std::size_t rows = static_cast<std::size_t>(s->rows);
    s->group_of.assign(rows, -1);
    s->group_next.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) s->group_next[r] = static_cast<std::int32_t>(r);
    s->group_size.assign(rows, 0);
    s->group_whole.assign(rows, 0);
    s->group_columns.resize(rows);
    s->whole_bits.resize(listed_end(*s->plan));
}

void note_merged_class_now(chase_run* s, std::int32_t c, std::int32_t stay, std::int32_t stay_head,
                           std::int32_t mover) {
    const column_cells& col = column(*s, c);
    if (!col.dense) return;
    std::vector<std::uint64_t>& bits = s->whole_bits[static_cast<std::size_t>(c)];
    // A class that was whole is no longer: the merged class holds more rows.
    if (stay != distinguished_symbol && whole_bit(bits, stay_head))
        clear_group_bits(s, &bits, s->group_of[static_cast<std::size_t>(stay_head)]);
    if (whole_bit(bits, mover))
        clear_group_bits(s, &bits, s->group_of[static_cast<std::size_t>(mover)]);
    if (stay == distinguished_symbol || s->group_work > group_budget(*s)) return;
    std::vector<std::int32_t>& rows = s->class_rows;
    rows.clear();
    std::int32_t r = stay_head;
    do {
        ++s->group_work;
        if (rows.size() == group_cap) return;
        rows.push_back(r);
        r = next_of(col, r);
    } while (r != stay_head);
    const std::int32_t g = s->group_of[static_cast<std::size_t>(stay_head)];
    bool is_group = g >= 0 && static_cast<std::size_t>(
                                  s->group_size[static_cast<std::size_t>(g)]) == rows.size();
    for (std::size_t j = 1; j < rows.size() && is_group; ++j)
        is_group = s->group_of[static_cast<std::size_t>(rows[j])] == g;
    if (is_group) {
        mark_whole(s, g, c);
        return;
    }
    // A group still whole somewhere is kept.
    for (std::int32_t q : rows) {
        const std::int32_t h = s->group_of[static_cast<std::size_t>(q)];
        if (h >= 0 && s->group_whole[static_cast<std::size_t>(h)] > 0) return;
    }
    for (std::int32_t q : rows)
        if (s->group_of[static_cast<std::size_t>(q)] >= 0)
            dissolve(s, s->group_of[static_cast<std::size_t>(q)]);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const std::size_t q = static_cast<std::size_t>(rows[j]);
        s->group_of[q] = stay_head;
        s->group_next[q] = rows[(j + 1) % rows.size()];
    }
    s->group_size[static_cast<std::size_t>(stay_head)] = static_cast<std::int32_t>(rows.size());
    mark_whole(s, stay_head, c);
}
