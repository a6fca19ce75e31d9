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
// Equations become merges here: make_equations() makes a left side's pairs
// of rows equal on its targets a block at a time, skipping through the
// block's union-find those already made. A merge tells the left sides
// reading the column (the scheduler's readers) what it changed; at the end
// each changed column is rewritten once into symbols.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chase/run.h"

namespace {

// Counts a merge in column c, which gave moved cells another class.
void count_merge(chase_run* s, std::int32_t c, std::size_t moved) {
    ++s->stats.merges;
    s->stats.moved_cells += moved;
    s->changed[static_cast<std::size_t>(c)] = 1;
    if (--s->classes[static_cast<std::size_t>(c)] == 1)
        for (std::int32_t side : s->plan->written_by[static_cast<std::size_t>(c)])
            --side_at(s, side).live;
}

}  // namespace

// Row r of the listed column c is no longer alone in its class.
void add_grouped(chase_run* s, std::int32_t c, std::int32_t /*r*/) {
    ++s->grouped[static_cast<std::size_t>(c)];
}

// The class headed by row head of the listed column c, alone before, now
// holds other rows.
void add_grouped_class(chase_run* s, std::int32_t c, std::int32_t head) {
    s->grouped_heads[static_cast<std::size_t>(c)].push_back(head);
}

namespace {

// Makes rows a and b one class in the listed column c.
void merge_listed(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    std::int32_t* col = cell_column(*s, c);
    std::int32_t* next = next_column(*s, c);
    const std::int32_t ia = col[a];
    const std::int32_t ib = col[b];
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
            pa = next[pa];
            if (pa == ia) {
                mover = ia;
                stay = ib;
                break;
            }
            pb = next[pb];
            if (pb == ib) {
                mover = ib;
                stay = ia;
                break;
            }
        }
    }
    const std::int32_t stay_head = head_of(*s, c, stay);
    const bool stay_was_alone = next[stay_head] == stay_head;
    s->moved.clear();
    std::int32_t r = mover;
    do {
        col[r] = stay;
        s->moved.push_back(r);
        r = next[r];
    } while (r != mover);
    std::swap(next[mover], next[stay_head]);
    if (s->moved.size() == 1) add_grouped(s, c, mover);
    if (stay_was_alone) {
        add_grouped(s, c, stay_head);
        add_grouped_class(s, c, stay_head);
    }
    count_merge(s, c, s->moved.size());
    tell_readers(s, c, mover, stay_head, stay_was_alone);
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
void join_in_forest(chase_run* s, std::int32_t c, std::int32_t x, std::int32_t y) {
    std::int32_t* col = cell_column(*s, c);
    if (x > y) std::swap(x, y);
    if (col[y] < 0) col[x] = distinguished_symbol;
    col[y] = x;
    count_merge(s, c, 1);
    if (!s->readers[static_cast<std::size_t>(c)].empty()) tell_forest_readers(s, c, x, y);
}

// Makes rows a and b one class in the forest column c.
void merge_in_forest(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    std::int32_t* col = cell_column(*s, c);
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

// Rewrites each changed column into symbols: a class holding a row that
// held -1 takes -1, any other class its smallest row number.
void write_symbols(chase_run* s) {
    const std::int32_t rows = s->rows;
    std::vector<std::int32_t> symbol(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> stamp(static_cast<std::size_t>(rows), -1);
    for (std::int32_t c = 0; c < s->t->cols; ++c) {
        if (!s->changed[static_cast<std::size_t>(c)]) continue;
        std::int32_t* col = cell_column(*s, c);
        if (!is_listed(*s, c)) {
            // Parents are smaller rows, which already hold their symbols, and
            // a root holds its own: a row takes its parent's.
            for (std::int32_t r = 0; r < rows; ++r)
                if (col[r] >= 0) col[r] = col[col[r]];
            continue;
        }
        // The first row met in a class is its smallest.
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t k = col[r];
            if (k < 0) continue;
            if (stamp[static_cast<std::size_t>(k)] != c) {
                stamp[static_cast<std::size_t>(k)] = c;
                symbol[static_cast<std::size_t>(k)] = r;
            }
            col[r] = symbol[static_cast<std::size_t>(k)];
        }
    }
}

namespace {

// Union-find of a block: the root of row r, halving the path.
std::int32_t find_root(std::vector<std::int32_t>* joined, std::int32_t r) {
    std::int32_t* p = joined->data();
    while (p[r] >= 0) {
        if (p[p[r]] >= 0) p[r] = p[p[r]];
        r = p[r];
    }
    return r;
}

// Joins the sets of rows a and b; false when they were one set already.
bool join_rows(std::vector<std::int32_t>* joined, std::int32_t a, std::int32_t b) {
    std::int32_t x = find_root(joined, a);
    std::int32_t y = find_root(joined, b);
    if (x == y) return false;
    std::int32_t* p = joined->data();
    if (p[x] > p[y]) std::swap(x, y);  // x holds at least as many rows
    p[x] += p[y];
    p[y] = x;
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
            std::vector<std::int32_t>* joined = &s->joined[static_cast<std::size_t>(b)];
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
                std::int32_t* col = cell_column(*s, c);
                for (std::size_t j = 0; j < todo_count; ++j) {
                    const std::int32_t x = find_in_forest(col, todo[j].a);
                    const std::int32_t y = find_in_forest(col, todo[j].b);
                    if (x == y) continue;
                    join_in_forest(s, c, x, y);
                    if (s->classes[static_cast<std::size_t>(c)] == 1) break;
                }
                continue;
            }
            // A listed column: most equations find both rows labelled
            // alike already, read here before any call.
            const std::int32_t* col = cell_column(*s, c);
            for (std::size_t j = 0; j < todo_count; ++j) {
                if (col[todo[j].a] == col[todo[j].b]) continue;
                merge_listed(s, c, todo[j].a, todo[j].b);
                if (s->classes[static_cast<std::size_t>(c)] == 1) break;
            }
        }
    }
}
