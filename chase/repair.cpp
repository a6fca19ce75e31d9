// The repair of a lossy decomposition; see repair.h.
#include "chase/repair.h"

#include <algorithm>
#include <cassert>

namespace {

// Holds a schema at the end of a workspace's schema list and takes it off
// again when it goes away.
struct added_schema {
    workspace* ws;
    explicit added_schema(workspace* w) : ws(w) { ws->schema_list.emplace_back(); }
    ~added_schema() { ws->schema_list.pop_back(); }
    added_schema(const added_schema&) = delete;
    added_schema& operator=(const added_schema&) = delete;
    schema& get() const { return ws->schema_list.back(); }
};

}  // namespace

void find_repair(workspace* ws, const std::vector<std::int32_t>& order, schema_repair* repair) {
    assert(order.size() == ws->attribute_table.size());
    const added_schema added(ws);
    std::vector<std::int32_t>& columns = added.get().columns;
    columns = order;
    std::sort(columns.begin(), columns.end());
    std::vector<std::int32_t> without;
    for (std::int32_t dropped : order) {
        without.clear();
        for (std::int32_t c : columns)
            if (c != dropped) without.push_back(c);
        columns.swap(without);
        if (!is_lossless(*ws)) columns.swap(without);  // needed: put it back
    }
    repair->columns = columns;
    make_initial_tableau(*ws, &repair->chased);
    chase_tableau(*ws, &repair->chased);
    repair->completed_row = distinguished_row(repair->chased);
}
