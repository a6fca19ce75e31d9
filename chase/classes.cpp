// The columns' classes. A listed column (one that a left side of several
// columns reads) holds in each cell its row's class identifier: -1 for the
// class of the rows that held -1 (which keeps it), else the number of one of
// the class's rows, its head; the rows of a class are linked in a circular
// list. Merging two classes relabels the smaller (found by walking both
// lists in step until one ends) and splices the lists; a class joining the -1
// class is always the one relabelled, which a row undergoes at most once per
// column. So a row is relabelled O(log rows) times per column. A listed
// column also counts the rows not alone in their class (grouped), the only
// rows a sweep reads, and lists the heads of their classes: a head is
// entered when its class first holds two rows and stays until it no longer
// heads one.
//
// Any other column is a forest: a union-find in its own cells, rooted at
// each class's smallest row (the root holds -1 for a class with a row that
// held -1; any other row holds its parent, a smaller row).
//
// A row without a cell in a column is alone there (column_cells.h): a merge
// gives cells to the rows it relabels or links, and nothing else does.
//
// Equations become merges here: make_equations() makes a left side's pairs
// of rows equal on its targets a block at a time, skipping through the
// block's union-find those already made. A merge tells the left sides
// reading the column (the scheduler's readers) what it changed; at the end
// each changed column is rewritten once into symbols.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chase/run.h"

namespace {

// Counts a merge in column c, which gave moved cells another class.
inline void count_merge(chase_run* s, std::int32_t c, std::size_t moved) {
    ++s->stats.merges;
    s->stats.moved_cells += moved;
    s->changed[static_cast<std::size_t>(c)] = 1;
    if (--s->classes[static_cast<std::size_t>(c)] == 1)
        for (std::int32_t side : s->plan->written_by[static_cast<std::size_t>(c)])
            --side_at(s, side).live;
}

}  // namespace

// Row r of the listed column c is no longer alone in its class.
void add_grouped(chase_run* s, std::int32_t c, std::int32_t r) {
    const std::size_t k = static_cast<std::size_t>(c);
    ++s->grouped[k];
    ++s->grouped_total;
    ++s->grouped_in[static_cast<std::size_t>(r)];
    std::vector<std::uint64_t>& bits = s->grouped_bits[k];
    if (!bits.empty())
        bits[static_cast<std::size_t>(r) / 64] |= std::uint64_t{1}
                                                  << (static_cast<unsigned>(r) % 64);
}

// The class headed by row head of the listed column c, alone before, now
// holds other rows.
void add_grouped_class(chase_run* s, std::int32_t c, std::int32_t head) {
    s->grouped_heads[static_cast<std::size_t>(c)].push_back(head);
}

namespace {

// Adds to the hashes of the rows of s->moved, relabelled in the listed
// column c from class mover to class stay, what that changes (chase_run's
// row_hash).
void rehash_moved(chase_run* s, std::int32_t c, std::int32_t stay, std::int32_t mover) {
    const std::uint64_t added =
        column_weight(c) * static_cast<std::uint64_t>(static_cast<std::int64_t>(stay) - mover);
    for (const std::int32_t r : s->moved) s->row_hash[static_cast<std::size_t>(r)] += added;
}

// A listed column's cells as merge_listed_with() reads and writes them: in
// place, once the column is dense, or through the column, which may give
// rows cells and turn it dense on the way.
struct dense_cells {
    std::int32_t* value;
    std::int32_t* next;
    std::int32_t value_of(std::int32_t r) const { return value[r]; }
    std::int32_t next_of(std::int32_t r) const { return next[r]; }
    void set_value(std::int32_t r, std::int32_t v) const { value[r] = v; }
    void set_next(std::int32_t r, std::int32_t n) const { next[r] = n; }
    // Sets row r's value to v and returns its link.
    std::int32_t relabel(std::int32_t r, std::int32_t v) const {
        value[r] = v;
        return next[r];
    }
};
struct any_cells {
    column_cells* col;
    std::int32_t value_of(std::int32_t r) const { return ::value_of(*col, r); }
    std::int32_t next_of(std::int32_t r) const { return ::next_of(*col, r); }
    void set_value(std::int32_t r, std::int32_t v) const { ::set_value(col, r, v); }
    void set_next(std::int32_t r, std::int32_t n) const { ::set_next(col, r, n); }
    // Sets row r's value to v and returns its link: one lookup of its cell.
    std::int32_t relabel(std::int32_t r, std::int32_t v) const {
        if (!col->dense) {
            const std::int64_t k = slot_for(col, r);
            if (k >= 0) {
                cell_entry& e = col->slots[static_cast<std::size_t>(k)];
                e.value = v;
                return e.next;
            }
        }
        col->value[r] = v;
        return col->next[r];
    }
};

// Makes rows a and b one class in the listed column c, whose cells are
// cells.
template <typename Cells>
void merge_listed_with(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b,
                       const Cells& cells) {
    const std::int32_t ia = cells.value_of(a);
    const std::int32_t ib = cells.value_of(b);
    if (ia == ib) return;
    std::int32_t mover;  // the class relabelled; never -1
    std::int32_t stay;
    if (ia == distinguished_symbol || ib == distinguished_symbol) {
        mover = ia == distinguished_symbol ? ib : ia;
        stay = distinguished_symbol;
    } else {
        // Walk both lists in step: the one that ends first is not larger.
        std::int32_t pa = ia;
        std::int32_t pb = ib;
        for (;;) {
            pa = cells.next_of(pa);
            if (pa == ia) {
                mover = ia;
                stay = ib;
                break;
            }
            pb = cells.next_of(pb);
            if (pb == ib) {
                mover = ib;
                stay = ia;
                break;
            }
        }
    }
    const std::int32_t stay_head = head_of(*s, c, stay);
    const std::int32_t stay_next = cells.next_of(stay_head);
    const bool stay_was_alone = stay_next == stay_head;
    s->moved.clear();
    std::int32_t r = mover;
    do {
        s->moved.push_back(r);
        r = cells.relabel(r, stay);
    } while (r != mover);
    if (!s->row_hash.empty()) rehash_moved(s, c, stay, mover);
    const std::int32_t mover_next = cells.next_of(mover);
    cells.set_next(mover, stay_next);
    cells.set_next(stay_head, mover_next);
    if (stay == distinguished_symbol) note_minus_rows(s, c);
    if (s->moved.size() == 1) add_grouped(s, c, mover);
    if (stay_was_alone) {
        add_grouped(s, c, stay_head);
        add_grouped_class(s, c, stay_head);
    }
    count_merge(s, c, s->moved.size());
    tell_readers(s, c, mover, stay_head, stay_was_alone);
}

// Makes rows a and b one class in the listed column c.
void merge_listed(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    column_cells* col = column(s, c);
    if (col->dense)
        merge_listed_with(s, c, a, b, dense_cells{col->value, col->next});
    else
        merge_listed_with(s, c, a, b, any_cells{col});
}

// Tells the left sides reading the forest column c (all of one column) that
// the classes of roots x and y have merged: each equates the two roots.
void tell_forest_readers(chase_run* s, std::int32_t c, std::int32_t x, std::int32_t y) {
    const std::vector<std::int32_t>& readers = s->readers[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < readers.size();) {
        const std::int32_t side = readers[k];
        const side_state& g = side_at(s, side);
        if (g.live == 0)
            drop_reader(s, side);
        else if (!is_dirty(g.phase))
            push_equation(s, side, x, y);
        if (k < readers.size() && readers[k] == side) ++k;
    }
}

// Joins the classes of the distinct roots x and y of the forest column c.
// The left sides reading c (all of one column) equate the two roots.
inline void join_in_forest(chase_run* s, std::int32_t c, std::int32_t x, std::int32_t y) {
    column_cells* col = column(s, c);
    if (x > y) std::swap(x, y);
    if (col->dense) {  // both rows have their cells: written in place
        std::int32_t* cells = col->value;
        if (cells[y] < 0) cells[x] = distinguished_symbol;
        cells[y] = x;
    } else {
        if (value_of(*col, y) < 0) set_value(col, x, distinguished_symbol);
        set_value(col, y, x);
    }
    count_merge(s, c, 1);
    if (!s->readers[static_cast<std::size_t>(c)].empty()) tell_forest_readers(s, c, x, y);
}

// Makes rows a and b one class in the forest column c.
void merge_in_forest(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    column_cells* col = column(s, c);
    const std::int32_t x = find_in_forest(col, a);
    const std::int32_t y = find_in_forest(col, b);
    if (x != y) join_in_forest(s, c, x, y);
}

}  // namespace

// Makes rows a and b one class in column c.
void merge(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    if (is_listed(*s, c))
        merge_listed(s, c, a, b);
    else
        merge_in_forest(s, c, a, b);
}

namespace {

// Rewrites the dense column col into symbols, its rows in order: a forest's
// parents are smaller rows, which already hold their symbols (a root its
// own), and the first row met in a listed class is its smallest.
void write_dense_symbols(column_cells* col, bool listed, std::int32_t c,
                         std::vector<std::int32_t>* symbol, std::vector<std::int32_t>* stamp) {
    std::int32_t* cells = col->value;
    if (!listed) {
        for (std::int32_t r = 0; r < col->rows; ++r)
            if (cells[r] >= 0) cells[r] = cells[cells[r]];
        return;
    }
    for (std::int32_t r = 0; r < col->rows; ++r) {
        const std::int32_t id = cells[r];
        if (id < 0) continue;
        const std::size_t k = static_cast<std::size_t>(id);
        if ((*stamp)[k] != c) {
            (*stamp)[k] = c;
            (*symbol)[k] = r;
        }
        cells[r] = (*symbol)[k];
    }
}

// Rewrites the sparse column col into symbols, all found before any is
// written, as its rows come in no order.
void write_sparse_symbols(column_cells* col, bool listed, std::int32_t c,
                          std::vector<std::int32_t>* symbol, std::vector<std::int32_t>* stamp,
                          std::vector<std::int32_t>* held, std::vector<std::int32_t>* found) {
    held->clear();
    found->clear();
    for_each_cell(*col, [&](std::int32_t r) { held->push_back(r); });
    if (!listed) {
        // The root's mark: -1, or its own number.
        for (std::int32_t r : *held) {
            std::int32_t root = r;
            while (!is_root(value_of(*col, root), root)) root = value_of(*col, root);
            found->push_back(value_of(*col, root) < 0 ? distinguished_symbol : root);
        }
    } else {
        // The smallest row of each class but -1's, stamped by the column.
        for (std::int32_t r : *held) {
            const std::int32_t id = value_of(*col, r);
            if (id < 0) continue;
            const std::size_t k = static_cast<std::size_t>(id);
            if ((*stamp)[k] != c || r < (*symbol)[k]) {
                (*stamp)[k] = c;
                (*symbol)[k] = r;
            }
        }
        for (std::int32_t r : *held) {
            const std::int32_t id = value_of(*col, r);
            found->push_back(id < 0 ? distinguished_symbol
                                    : (*symbol)[static_cast<std::size_t>(id)]);
        }
    }
    for (std::size_t j = 0; j < held->size(); ++j) set_value(col, (*held)[j], (*found)[j]);
}

}  // namespace

// Rewrites each changed column into symbols: a class holding a row that
// held -1 takes -1, any other class its smallest row number. Only rows with
// a cell change; the others keep their own number.
void write_symbols(chase_run* s) {
    std::vector<std::int32_t> symbol(static_cast<std::size_t>(s->rows));
    std::vector<std::int32_t> stamp(static_cast<std::size_t>(s->rows), -1);
    std::vector<std::int32_t> held;
    std::vector<std::int32_t> found;
    for (std::int32_t c = 0; c < s->cols; ++c) {
        if (!s->changed[static_cast<std::size_t>(c)]) continue;
        column_cells* col = column(s, c);
        if (col->dense)
            write_dense_symbols(col, is_listed(*s, c), c, &symbol, &stamp);
        else
            write_sparse_symbols(col, is_listed(*s, c), c, &symbol, &stamp, &held, &found);
    }
}

namespace {

// Union-find of a block, in the values of its rows (a row without a cell is
// a root): the root of row r, halving the path.
std::int32_t find_root(column_cells* joined, std::int32_t r) {
    for (;;) {
        const std::int32_t p = value_of(*joined, r);
        if (p == r) return r;
        const std::int32_t q = value_of(*joined, p);
        if (q == p) return p;
        set_value(joined, r, q);
        r = q;
    }
}

// Joins the sets of rows a and b, the larger root under the smaller; false
// when they were one set already.
bool join_rows(column_cells* joined, std::int32_t a, std::int32_t b) {
    const std::int32_t x = find_root(joined, a);
    const std::int32_t y = find_root(joined, b);
    if (x == y) return false;
    set_value(joined, std::max(x, y), std::min(x, y));
    return true;
}

}  // namespace

// Makes the equations of a left side: each pair's rows equal on every target,
// one target column at a time.
void make_equations(chase_run* s, std::int32_t side, const std::vector<row_pair>& pairs) {
    const chase_plan& plan = *s->plan;
    for (std::int32_t b : plan.blocks_of(side)) {
        const plan_block& block = plan.blocks[static_cast<std::size_t>(b)];
        const row_pair* todo = pairs.data();
        std::size_t todo_count = pairs.size();
        if (block.count > 1) {
            column_cells* joined =
                &s->joined[static_cast<std::size_t>(s->joined_at[static_cast<std::size_t>(b)])];
            s->kept.clear();
            for (const row_pair& p : pairs)
                if (join_rows(joined, p.a, p.b)) s->kept.push_back(p);
            todo = s->kept.data();
            todo_count = s->kept.size();
        }
        for (std::int32_t k = 0; k < block.count; ++k) {
            const std::int32_t c = plan.block_columns[static_cast<std::size_t>(block.first) +
                                                      static_cast<std::size_t>(k)];
            if (!is_listed(*s, c)) {
                // Most equations a sweep makes on a forest find their rows
                // one class already: two finds, nothing more.
                const auto join_all = [&](auto find) {
                    for (std::size_t j = 0; j < todo_count; ++j) {
                        const std::int32_t x = find(todo[j].a);
                        const std::int32_t y = find(todo[j].b);
                        if (x == y) continue;
                        join_in_forest(s, c, x, y);
                        if (s->classes[static_cast<std::size_t>(c)] == 1) break;
                    }
                };
                column_cells* col = column(s, c);
                if (col->dense) {  // and stays so: its array is read in place
                    std::int32_t* cells = col->value;
                    join_all([cells](std::int32_t r) { return find_in_dense_forest(cells, r); });
                } else {
                    join_all([col](std::int32_t r) { return find_in_forest(col, r); });
                }
                continue;
            }
            // A listed column: most equations find both rows labelled
            // alike already, read here before any call.
            const column_cells& col = column(*s, c);
            for (std::size_t j = 0; j < todo_count; ++j) {
                if (value_of(col, todo[j].a) == value_of(col, todo[j].b)) continue;
                merge_listed(s, c, todo[j].a, todo[j].b);
                if (s->classes[static_cast<std::size_t>(c)] == 1) break;
            }
        }
    }
}
