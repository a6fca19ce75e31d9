// The left sides' hash tables: from a tuple of class identifiers to one row
// holding it, by linear probing. A slot holds (hash << 32) | (row + 1); 0 is
// an empty slot. The tuple is not stored: it is read from the row's current
// cells, so a row whose tuple changes must be taken out under its old hash
// before its cells change, or not at all.
//
// Invariants: the slots are empty or a power of two in number, at most half
// of them used; used counts the slots that hold a row; every row sits in the
// run of slots that starts at its hash's home slot.
#ifndef LOSSLESS_JOIN_CHASE_KEY_TABLE_H
#define LOSSLESS_JOIN_CHASE_KEY_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct key_table {
    std::vector<std::uint64_t> slots;  // size 0 or a power of two
    std::size_t used = 0;
};

inline std::uint64_t slot_of(std::uint32_t h, std::int32_t r) {
    return (static_cast<std::uint64_t>(h) << 32) | (static_cast<std::uint64_t>(r) + 1);
}
inline std::int32_t slot_row(std::uint64_t slot) {
    return static_cast<std::int32_t>((slot & 0xFFFFFFFFULL) - 1);
}
inline std::uint32_t slot_hash(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot >> 32);
}

inline std::uint64_t table_bytes_of(const key_table& tb) {
    return tb.slots.size() * sizeof(std::uint64_t);
}

inline void place(key_table* tb, std::uint64_t slot) {
    const std::size_t mask = tb->slots.size() - 1;
    std::size_t k = slot_hash(slot) & mask;
    while (tb->slots[k] != 0) k = (k + 1) & mask;
    tb->slots[k] = slot;
    ++tb->used;
}

inline void clear_table(key_table* tb) {
    std::fill(tb->slots.begin(), tb->slots.end(), 0);
    tb->used = 0;
}

// Empties *tb, first shrinking it to four slots per entry it holds (16 at
// least) when it is mostly empty: a table shared by many left sides in turn
// then costs what the last of them entered, not what the largest did.
inline void clear_table_to_fit(key_table* tb) {
    std::size_t fit = 16;
    while (fit < 4 * tb->used) fit *= 2;
    if (2 * fit < tb->slots.size()) {
        std::vector<std::uint64_t>(fit, 0).swap(tb->slots);
        tb->used = 0;
        return;
    }
    clear_table(tb);
}

// Removes row r, entered under hash h, from *tb. Returns false when it is not
// there.
inline bool erase_row(key_table* tb, std::uint32_t h, std::int32_t r) {
    if (tb->slots.empty()) return false;
    const std::size_t mask = tb->slots.size() - 1;
    std::size_t hole = h & mask;
    while (tb->slots[hole] != 0 && slot_row(tb->slots[hole]) != r) hole = (hole + 1) & mask;
    if (tb->slots[hole] == 0) return false;
    // Backward shift: move up every later entry of the run that may sit in
    // the hole, that is whose home slot is not between the hole and itself.
    for (std::size_t k = (hole + 1) & mask; tb->slots[k] != 0; k = (k + 1) & mask) {
        const std::size_t home = slot_hash(tb->slots[k]) & mask;
        if (((k - home) & mask) >= ((k - hole) & mask)) {
            tb->slots[hole] = tb->slots[k];
            hole = k;
        }
    }
    tb->slots[hole] = 0;
    --tb->used;
    return true;
}

#endif
