// The repair of a lossy decomposition; see repair.h.
#include "chase/repair.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "chase/multivalued.h"

void find_repair(const workspace& ws, const std::vector<std::int32_t>& order,
                 schema_repair* repair) {
    assert(order.size() == ws.attribute_table.size());
    // The trials' workspace: ws with S as one more schema.
    workspace trial = ws;
    trial.schema_list.emplace_back();
    std::vector<std::int32_t>& columns = trial.schema_list.back().columns;
    columns = order;
    std::sort(columns.begin(), columns.end());
    std::vector<std::int32_t> without;
    for (std::int32_t dropped : order) {
        without.clear();
        for (std::int32_t c : columns)
            if (c != dropped) without.push_back(c);
        columns.swap(without);
        if (!is_lossless(trial)) columns.swap(without);  // needed: put it back
    }
    repair->columns = columns;
    make_initial_tableau(trial, &repair->chased);
    if (holds_dependency_kind(trial, dependency_kind::multivalued))
        chase_multivalued(trial, &repair->chased, std::numeric_limits<std::uint64_t>::max(), false);
    else
        chase_tableau(trial, &repair->chased);
    repair->completed_row = distinguished_row(repair->chased);
}
