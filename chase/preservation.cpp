// Dependency preservation; see preservation.h. A set of columns is a mask,
// bit c for column c. The closure under the dependencies is memoised by the
// set it starts from: the same restrictions to a schema come back for many
// dependencies and rounds.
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

struct rule {
    mask lhs = 0;
    mask rhs = 0;
};

struct closure_work {
    std::vector<rule> rules;  // the functional dependencies, repeats merged
    std::vector<mask> schemas;
    std::unordered_map<mask, mask> closed;  // memo: set -> its closure
};

// The closure of m under the rules.
mask closure(closure_work* w, mask m) {
    const auto found = w->closed.find(m);
    if (found != w->closed.end()) return found->second;
    mask z = m;
    for (bool grew = true; grew;) {
        grew = false;
        for (const rule& r : w->rules)
            if ((r.lhs & ~z) == 0 && (r.rhs & ~z) != 0) {
                z |= r.rhs;
                grew = true;
            }
    }
    w->closed.emplace(m, z);
    return z;
}

// The closure of x through the schemas.
mask closure_through_schemas(closure_work* w, mask x) {
    mask z = x;
    for (bool grew = true; grew;) {
        grew = false;
        for (mask s : w->schemas) {
            const mask gained = closure(w, z & s) & s & ~z;
            if (gained != 0) {
                z |= gained;
                grew = true;
            }
        }
    }
    return z;
}

}  // namespace

std::vector<dependency_preservation> check_preservation(const workspace& ws) {
    assert(ws.attribute_table.size() <= static_cast<std::size_t>(preservation_max_columns));
    closure_work w;
    std::unordered_map<mask, mask> rhs_by_lhs;  // repeated left sides merged
    for (const dependency& d : ws.dependency_list)
        if (d.kind == dependency_kind::functional) rhs_by_lhs[mask_of(d.lhs)] |= mask_of(d.rhs);
    for (const auto& [lhs, rhs] : rhs_by_lhs) w.rules.push_back({lhs, rhs});
    for (const schema& s : ws.schema_list) w.schemas.push_back(mask_of(s.columns));

    std::unordered_map<mask, mask> reached;  // left side -> its closure through the schemas
    std::vector<dependency_preservation> out;
    for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
        const dependency& d = ws.dependency_list[k];
        if (d.kind != dependency_kind::functional) continue;
        const mask lhs = mask_of(d.lhs);
        auto found = reached.find(lhs);
        if (found == reached.end())
            found = reached.emplace(lhs, closure_through_schemas(&w, lhs)).first;
        const mask z = found->second;
        dependency_preservation p;
        p.dependency = static_cast<std::int32_t>(k);
        p.preserved = (mask_of(d.rhs) & ~z) == 0;
        for (std::int32_t c = 0; c < preservation_max_columns; ++c)
            if ((z >> c & 1U) != 0) p.closure.push_back(c);
        out.push_back(std::move(p));
    }
    return out;
}
