// Building the chase's plan; see plan.h. Everything here reads the workspace
// and writes the plan only; the run never changes what is built here.
#include "chase/plan.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Fills *lists from (key, item) pairs, keeping the items of each key in the
// pairs' order.
void pack(std::size_t keys, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
          packed_lists* lists) {
    lists->at.assign(keys + 1, 0);
    for (const auto& p : pairs) ++lists->at[static_cast<std::size_t>(p.first) + 1];
    for (std::size_t k = 0; k < keys; ++k) lists->at[k + 1] += lists->at[k];
    lists->items.assign(pairs.size(), 0);
    std::vector<std::int64_t> fill(lists->at.begin(), lists->at.end() - 1);
    for (const auto& p : pairs)
        lists->items[static_cast<std::size_t>(fill[static_cast<std::size_t>(p.first)]++)] =
            p.second;
}

// True when every column number of list lies in 0 .. cols - 1.
[[maybe_unused]] bool columns_in_range(const std::vector<std::int32_t>& list, std::int32_t cols) {
    for (std::int32_t c : list)
        if (c < 0 || c >= cols) return false;
    return true;
}

// Groups the dependencies by their set of left-side columns, in the order of
// each set's first dependency, and collects each left side's targets.
void make_left_sides(const workspace& ws, std::int32_t cols,
                     std::vector<std::vector<std::int32_t>>* side_columns,
                     std::vector<std::vector<std::int32_t>>* side_targets) {
    const std::size_t deps = ws.dependency_list.size();
    // Each dependency's left side, sorted without repeats.
    std::vector<std::vector<std::int32_t>> lhs(deps);
    for (std::size_t d = 0; d < deps; ++d) {
        const dependency& dep = ws.dependency_list[d];
        assert(columns_in_range(dep.lhs, cols) && columns_in_range(dep.rhs, cols));
        lhs[d] = dep.lhs;
        std::sort(lhs[d].begin(), lhs[d].end());
        lhs[d].erase(std::unique(lhs[d].begin(), lhs[d].end()), lhs[d].end());
    }
    // Sorted by width, then by columns: the first two of them packed in one
    // number compare at once, which decides most pairs (those of one or two
    // columns wholly); only wider ones sharing both are compared in full.
    struct by_columns {
        std::uint32_t width;
        std::uint32_t dep;
        std::uint64_t leading;
    };
    std::vector<by_columns> keys(deps);
    for (std::size_t d = 0; d < deps; ++d) {
        const std::vector<std::int32_t>& side = lhs[d];
        std::uint64_t leading = 0;
        if (!side.empty()) leading = static_cast<std::uint64_t>(side[0]) << 32;
        if (side.size() > 1) leading |= static_cast<std::uint32_t>(side[1]);
        keys[d] = by_columns{static_cast<std::uint32_t>(side.size()), static_cast<std::uint32_t>(d),
                             leading};
    }
    std::sort(keys.begin(), keys.end(), [&lhs](const by_columns& a, const by_columns& b) {
        if (a.width != b.width) return a.width < b.width;
        if (a.leading != b.leading) return a.leading < b.leading;
        if (a.width > 2 && lhs[a.dep] != lhs[b.dep]) return lhs[a.dep] < lhs[b.dep];
        return a.dep < b.dep;
    });
    std::vector<std::size_t> by_lhs(deps);
    for (std::size_t k = 0; k < deps; ++k) by_lhs[k] = keys[k].dep;
    // side_of[d]: the left side of dependency d, numbered by first dependency.
    std::vector<std::size_t> first_of(deps);
    for (std::size_t k = 0; k < deps; ++k)
        first_of[by_lhs[k]] =
            k > 0 && lhs[by_lhs[k]] == lhs[by_lhs[k - 1]] ? first_of[by_lhs[k - 1]] : by_lhs[k];
    std::vector<std::int32_t> side_of(deps, -1);
    for (std::size_t d = 0; d < deps; ++d) {
        const std::size_t first = first_of[d];
        if (side_of[first] < 0) {
            side_of[first] = static_cast<std::int32_t>(side_columns->size());
            side_columns->push_back(lhs[first]);
            side_targets->emplace_back();
        }
        side_of[d] = side_of[first];
    }
    // Targets: the right-side columns not in the left side, each once.
    std::vector<std::int32_t> in_lhs(static_cast<std::size_t>(cols), -1);
    for (std::size_t d = 0; d < deps; ++d) {
        const std::size_t k = static_cast<std::size_t>(side_of[d]);
        for (std::int32_t c : (*side_columns)[k])
            in_lhs[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(d);
        for (std::int32_t c : ws.dependency_list[d].rhs)
            if (in_lhs[static_cast<std::size_t>(c)] != static_cast<std::int32_t>(d))
                (*side_targets)[k].push_back(c);
    }
    for (std::vector<std::int32_t>& targets : *side_targets) {
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
}

// Builds the left sides, their lists, the column lists and the blocks: the
// target columns sorted by the left sides that write them.
void make_sides_and_blocks(const workspace& ws, chase_plan* p) {
    const std::int32_t cols = p->cols;
    std::vector<std::vector<std::int32_t>> side_columns;
    std::vector<std::vector<std::int32_t>> side_targets;
    make_left_sides(ws, cols, &side_columns, &side_targets);
    // Left sides without targets change nothing: leave them out.
    std::vector<std::int32_t> kept_sides;
    for (std::size_t k = 0; k < side_columns.size(); ++k)
        if (!side_targets[k].empty()) kept_sides.push_back(static_cast<std::int32_t>(k));
    const std::size_t n_sides = kept_sides.size();
    p->sides = static_cast<std::int32_t>(n_sides);

    // The pair lists are sized before they are filled: with right sides of
    // many columns they hold most of the plan.
    std::size_t n_reads = 0;
    std::size_t n_writes = 0;
    for (std::int32_t from : kept_sides) {
        n_reads += side_columns[static_cast<std::size_t>(from)].size();
        n_writes += side_targets[static_cast<std::size_t>(from)].size();
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> reads;
    std::vector<std::pair<std::int32_t, std::int32_t>> writes;
    reads.reserve(n_reads);
    writes.reserve(n_writes);
    for (std::size_t k = 0; k < n_sides; ++k) {
        const std::size_t from = static_cast<std::size_t>(kept_sides[k]);
        for (std::int32_t c : side_columns[from]) reads.emplace_back(c, k);
        for (std::int32_t c : side_targets[from]) writes.emplace_back(c, k);
    }
    pack(static_cast<std::size_t>(cols), reads, &p->read_by);
    pack(static_cast<std::size_t>(cols), writes, &p->written_by);

    // Blocks: equal lists of writers, found by hashing the lists.
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
    keyed.reserve(static_cast<std::size_t>(cols));
    for (std::int32_t c = 0; c < cols; ++c) {
        const int_range writers = p->written_by[static_cast<std::size_t>(c)];
        if (writers.size() == 0) continue;
        std::uint64_t h = 0x9E3779B97F4A7C15ULL;
        for (std::int32_t side : writers)
            h = (h ^ static_cast<std::uint32_t>(side)) * 0xBF58476D1CE4E5B9ULL;
        keyed.emplace_back(h, c);
    }
    std::sort(keyed.begin(), keyed.end());
    auto same_writers = [&](std::int32_t a, std::int32_t b) {
        const int_range x = p->written_by[static_cast<std::size_t>(a)];
        const int_range y = p->written_by[static_cast<std::size_t>(b)];
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    };
    std::vector<std::int32_t> block_of(static_cast<std::size_t>(cols), -1);
    std::vector<std::pair<std::int32_t, std::int32_t>> members;  // block, column
    members.reserve(keyed.size());
    std::int32_t n_blocks = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::int32_t c = keyed[k].second;
        // Equal writers have equal hashes: look back over this hash's run.
        std::int32_t b = -1;
        for (std::size_t j = k; j > 0 && keyed[j - 1].first == keyed[k].first && b < 0; --j)
            if (same_writers(keyed[j - 1].second, c))
                b = block_of[static_cast<std::size_t>(keyed[j - 1].second)];
        if (b < 0) b = n_blocks++;
        block_of[static_cast<std::size_t>(c)] = b;
        members.emplace_back(b, c);
    }
    std::sort(members.begin(), members.end());
    p->blocks.assign(static_cast<std::size_t>(n_blocks), plan_block{});
    p->block_columns.reserve(members.size());
    for (const auto& m : members) {
        plan_block& block = p->blocks[static_cast<std::size_t>(m.first)];
        if (block.count == 0) block.first = static_cast<std::int32_t>(p->block_columns.size());
        ++block.count;
        p->block_columns.push_back(m.second);
    }

    // Each left side's lists, in the order of their keys: columns, targets,
    // blocks.
    packed_lists& lists = p->side_lists;
    lists.at.reserve(3 * n_sides + 1);
    lists.items.reserve(n_reads + 2 * n_writes);
    std::vector<std::int32_t> block_seen(static_cast<std::size_t>(n_blocks), -1);
    for (std::size_t k = 0; k < n_sides; ++k) {
        const std::size_t from = static_cast<std::size_t>(kept_sides[k]);
        const std::int32_t mark = static_cast<std::int32_t>(k);
        lists.at.push_back(static_cast<std::int64_t>(lists.items.size()));
        lists.items.insert(lists.items.end(), side_columns[from].begin(), side_columns[from].end());
        lists.at.push_back(static_cast<std::int64_t>(lists.items.size()));
        lists.items.insert(lists.items.end(), side_targets[from].begin(), side_targets[from].end());
        lists.at.push_back(static_cast<std::int64_t>(lists.items.size()));
        for (std::int32_t c : side_targets[from]) {
            const std::int32_t b = block_of[static_cast<std::size_t>(c)];
            if (block_seen[static_cast<std::size_t>(b)] == mark) continue;
            block_seen[static_cast<std::size_t>(b)] = mark;
            lists.items.push_back(b);
        }
    }
    lists.at.push_back(static_cast<std::int64_t>(lists.items.size()));

    p->listed.assign(static_cast<std::size_t>(cols), 0);
    p->named.assign(static_cast<std::size_t>(cols), 0);
    for (std::size_t c = 0; c < static_cast<std::size_t>(cols); ++c) {
        p->named[c] = p->read_by[c].size() != 0 || p->written_by[c].size() != 0 ? 1 : 0;
        for (std::int32_t side : p->read_by[c])
            if (p->width(side) > 1) p->listed[c] = 1;
    }
}

// The graph of left sides and columns: a left side leads to its targets, a
// column to the left sides that read it. Left side k is node k, column c is
// node sides + c.
struct side_graph {
    const chase_plan* p;
    int_range out(std::int32_t node) const {
        return node < p->sides ? p->targets_of(node)
                               : p->read_by[static_cast<std::size_t>(node - p->sides)];
    }
    std::int32_t target(std::int32_t node, std::int32_t item) const {
        return node < p->sides ? p->sides + item : item;
    }
};

// The strongly connected components of g (Tarjan's algorithm, without
// recursion), reached from the left sides in ascending order: *component
// receives each node's component, numbered so that a component comes after
// every component it leads to (sinks first). Returns the number of
// components.
std::int32_t find_components(const side_graph& g, std::size_t nodes,
                             std::vector<std::int32_t>* component) {
    std::vector<std::int32_t> index(nodes, -1);
    std::vector<std::int32_t> low(nodes, 0);
    std::vector<char> on_stack(nodes, 0);
    std::vector<std::int32_t> stack;
    std::vector<std::pair<std::int32_t, std::size_t>> calls;  // node, next edge
    component->assign(nodes, -1);
    std::int32_t counter = 0;
    std::int32_t components = 0;
    for (std::int32_t root = 0; root < g.p->sides; ++root) {
        if (index[static_cast<std::size_t>(root)] >= 0) continue;
        calls.emplace_back(root, 0);
        index[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = counter++;
        stack.push_back(root);
        on_stack[static_cast<std::size_t>(root)] = 1;
        while (!calls.empty()) {
            const std::int32_t v = calls.back().first;
            const std::size_t edge = calls.back().second++;
            const std::size_t vk = static_cast<std::size_t>(v);
            const int_range out = g.out(v);
            if (edge < out.size()) {
                const std::int32_t w = g.target(v, out[edge]);
                const std::size_t wk = static_cast<std::size_t>(w);
                if (index[wk] < 0) {
                    index[wk] = low[wk] = counter++;
                    stack.push_back(w);
                    on_stack[wk] = 1;
                    calls.emplace_back(w, 0);
                } else if (on_stack[wk]) {
                    low[vk] = std::min(low[vk], index[wk]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const std::size_t uk = static_cast<std::size_t>(calls.back().first);
                low[uk] = std::min(low[uk], low[vk]);
            }
            if (low[vk] != index[vk]) continue;
            std::int32_t w = 0;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[static_cast<std::size_t>(w)] = 0;
                (*component)[static_cast<std::size_t>(w)] = components;
            } while (w != v);
            ++components;
        }
    }
    return components;
}

// The order of the first sweeps: the components so that each comes after
// those that lead to it, and within one component the left sides of fewer
// columns first and, among those of one width, in reverse postorder of a
// depth-first search that stays inside the component. A cycle is then
// swept in the direction its equations travel, each left side after the one
// that feeds it, so one round carries a change all the way round; an
// acyclic input is swept so that no left side comes before one that can
// change its columns. The reversed order puts all of that the other way
// round.
void make_order(chase_plan* p, sweep_order order) {
    const side_graph g{p};
    const std::size_t nodes =
        static_cast<std::size_t>(p->sides) + static_cast<std::size_t>(p->cols);
    std::vector<std::int32_t> component;
    const std::int32_t components = find_components(g, nodes, &component);
    // The left sides of each component, ascending; components sources first.
    std::vector<std::pair<std::int32_t, std::int32_t>> by_component;  // reversed number, side
    for (std::int32_t side = 0; side < p->sides; ++side)
        by_component.emplace_back(components - 1 - component[static_cast<std::size_t>(side)], side);
    std::sort(by_component.begin(), by_component.end());

    std::vector<char> seen(nodes, 0);
    std::vector<std::pair<std::int32_t, std::size_t>> calls;
    std::vector<std::int32_t> postorder;
    p->order.clear();
    for (std::size_t k = 0; k < by_component.size();) {
        const std::int32_t comp = components - 1 - by_component[k].first;
        postorder.clear();
        for (; k < by_component.size() && components - 1 - by_component[k].first == comp; ++k) {
            const std::int32_t root = by_component[k].second;
            if (seen[static_cast<std::size_t>(root)]) continue;
            seen[static_cast<std::size_t>(root)] = 1;
            calls.emplace_back(root, 0);
            while (!calls.empty()) {
                const std::int32_t v = calls.back().first;
                const std::size_t edge = calls.back().second++;
                const int_range out = g.out(v);
                if (edge < out.size()) {
                    const std::int32_t w = g.target(v, out[edge]);
                    const std::size_t wk = static_cast<std::size_t>(w);
                    if (!seen[wk] && component[wk] == comp) {
                        seen[wk] = 1;
                        calls.emplace_back(w, 0);
                    }
                    continue;
                }
                calls.pop_back();
                if (v < p->sides) postorder.push_back(v);
            }
        }
        // Left sides of fewer columns first, as they group more rows; the
        // search's order among those of one width.
        const std::size_t first = p->order.size();
        p->order.insert(p->order.end(), postorder.rbegin(), postorder.rend());
        std::stable_sort(p->order.begin() + static_cast<std::ptrdiff_t>(first), p->order.end(),
                         [&](std::int32_t a, std::int32_t b) { return p->width(a) < p->width(b); });
    }
    if (order == sweep_order::reversed) std::reverse(p->order.begin(), p->order.end());
    p->position.assign(static_cast<std::size_t>(p->sides), 0);
    for (std::size_t k = 0; k < p->order.size(); ++k)
        p->position[static_cast<std::size_t>(p->order[k])] = static_cast<std::int32_t>(k);
}

}  // namespace

chase_plan make_chase_plan(const workspace& ws, std::int32_t rows, std::int32_t cols,
                           sweep_order order) {
    chase_plan p;
    p.rows = rows;
    p.cols = cols;
    make_sides_and_blocks(ws, &p);
    make_order(&p, order);
    return p;
}
