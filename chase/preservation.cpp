// Dependency preservation; see preservation.h. A set of columns is a mask,
// bit c for column c.
//
// The closure under the dependencies follows the attributes it gains: when
// an attribute joins, only the rules whose left side holds it can newly
// apply, and a rule applies once its left side is in, so each rule is
// looked at once per attribute of its left side. Closures are memoised by
// the set they start from: the same restrictions to a schema come back for
// many left sides. The closure through the schemas likewise looks again
// only at the schemas holding an attribute it gained: for any other, its
// restriction, and so what it can add, is as before. Both are least
// fixpoints, so the order of the work does not change them.
#include "chase/preservation.h"

#include <cassert>
#include <unordered_map>

namespace {

using mask = std::uint64_t;

mask mask_of(const std::vector<std::int32_t>& columns) {
    mask m = 0;
    for (std::int32_t c : columns) m |= mask{1} << c;
    return m;
}

std::int32_t lowest_column(mask m) { return __builtin_ctzll(m); }

struct rule {
    mask lhs = 0;
    mask rhs = 0;
};

struct closure_work {
    std::vector<rule> rules;  // the functional dependencies, repeats merged
    mask unconditional = 0;   // the right sides of the rules with an empty left side
    std::vector<std::vector<std::int32_t>> rules_reading;    // by column: rules whose lhs holds it
    std::vector<mask> schemas;                               // distinct and not empty
    std::vector<std::vector<std::int32_t>> schemas_holding;  // by column: schemas holding it
    std::unordered_map<mask, mask> closed;                   // memo: set -> its closure
    std::vector<std::int32_t> queue;                         // scratch
    std::vector<char> queued;                                // scratch, by schema
};

// The closure of m under the rules.
mask closure(closure_work* w, mask m) {
    const auto found = w->closed.find(m);
    if (found != w->closed.end()) return found->second;
    mask z = m | w->unconditional;
    // Each attribute of z once, as it joins: the rules reading it.
    for (mask unread = z; unread != 0;) {
        const std::int32_t c = lowest_column(unread);
        unread &= unread - 1;
        for (std::int32_t k : w->rules_reading[static_cast<std::size_t>(c)]) {
            const rule& r = w->rules[static_cast<std::size_t>(k)];
            if ((r.lhs & ~z) != 0) continue;
            const mask gained = r.rhs & ~z;
            z |= gained;
            unread |= gained;
        }
    }
    w->closed.emplace(m, z);
    return z;
}

// The closure of x through the schemas.
mask closure_through_schemas(closure_work* w, mask x) {
    mask z = x;
    std::vector<std::int32_t>& queue = w->queue;
    std::vector<char>& queued = w->queued;
    queue.clear();
    for (std::size_t s = 0; s < w->schemas.size(); ++s) {
        queue.push_back(static_cast<std::int32_t>(s));
        queued[s] = 1;
    }
    while (!queue.empty()) {
        const auto s = static_cast<std::size_t>(queue.back());
        queue.pop_back();
        queued[s] = 0;
        const mask sm = w->schemas[s];
        if ((sm & ~z) == 0) continue;  // nothing of it left to gain
        mask gained = closure(w, z & sm) & sm & ~z;
        z |= gained;
        for (; gained != 0; gained &= gained - 1)
            for (std::int32_t t :
                 w->schemas_holding[static_cast<std::size_t>(lowest_column(gained))])
                if (queued[static_cast<std::size_t>(t)] == 0) {
                    queued[static_cast<std::size_t>(t)] = 1;
                    queue.push_back(t);
                }
    }
    return z;
}

// The columns of m, ascending.
std::vector<std::int32_t> columns_of(mask m) {
    std::vector<std::int32_t> out;
    out.reserve(static_cast<std::size_t>(__builtin_popcountll(m)));
    for (; m != 0; m &= m - 1) out.push_back(lowest_column(m));
    return out;
}

}  // namespace

std::vector<dependency_preservation> check_preservation(const workspace& ws) {
    assert(ws.attribute_table.size() <= static_cast<std::size_t>(preservation_max_columns));
    const std::size_t cols = ws.attribute_table.size();
    closure_work w;
    std::unordered_map<mask, mask> rhs_by_lhs;  // repeated left sides merged
    for (const dependency& d : ws.dependency_list)
        if (d.kind == dependency_kind::functional) rhs_by_lhs[mask_of(d.lhs)] |= mask_of(d.rhs);
    w.rules_reading.resize(cols);
    for (const auto& [lhs, rhs] : rhs_by_lhs) {
        if (lhs == 0) {
            w.unconditional |= rhs;
            continue;
        }
        for (mask m = lhs; m != 0; m &= m - 1)
            w.rules_reading[static_cast<std::size_t>(lowest_column(m))].push_back(
                static_cast<std::int32_t>(w.rules.size()));
        w.rules.push_back({lhs, rhs});
    }
    // What a schema adds depends on its columns alone, so one schema of
    // each set of columns is enough; an empty one adds nothing.
    std::unordered_map<mask, char> seen;
    w.schemas_holding.resize(cols);
    for (const schema& s : ws.schema_list) {
        const mask sm = mask_of(s.columns);
        if (sm == 0 || !seen.emplace(sm, 1).second) continue;
        for (mask m = sm; m != 0; m &= m - 1)
            w.schemas_holding[static_cast<std::size_t>(lowest_column(m))].push_back(
                static_cast<std::int32_t>(w.schemas.size()));
        w.schemas.push_back(sm);
    }
    w.queued.assign(w.schemas.size(), 0);

    struct reach {
        mask closure = 0;
        std::vector<std::int32_t> columns;
    };
    std::unordered_map<mask, reach> reached;  // left side -> its closure through the schemas
    std::vector<dependency_preservation> out;
    out.reserve(ws.dependency_list.size());
    for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
        const dependency& d = ws.dependency_list[k];
        if (d.kind != dependency_kind::functional) continue;
        const mask lhs = mask_of(d.lhs);
        auto found = reached.find(lhs);
        if (found == reached.end()) {
            const mask z = closure_through_schemas(&w, lhs);
            found = reached.emplace(lhs, reach{z, columns_of(z)}).first;
        }
        dependency_preservation p;
        p.dependency = static_cast<std::int32_t>(k);
        p.preserved = (mask_of(d.rhs) & ~found->second.closure) == 0;
        p.closure = found->second.columns;
        out.push_back(std::move(p));
    }
    return out;
}
