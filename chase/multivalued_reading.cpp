// Multivalued dependencies read as functional ones; see multivalued_reading.h.
#include "chase/multivalued_reading.h"

#include <cstddef>
#include <vector>

// Copies ws into *reading, then turns each multivalued dependency into a functional one: X -> Y by
// default, or X -> Z when its bit in set is chosen.
void read_as_functional(const workspace& ws, std::uint64_t set, workspace* reading) {
    *reading = ws;
    std::size_t k = 0;  // the dependency's number among the multivalued ones
    for (dependency& d : reading->dependency_list) {
        if (d.kind != dependency_kind::multivalued) continue;
        d.kind = dependency_kind::functional;
        // Dependencies from the 65th on are always read as X -> Y. Example: with 4 columns, X =
        // {0} and Y = {1} become X -> {2, 3}.
        if (k < 64 && ((set >> k) & 1U) != 0) {
            std::vector<char> on_sides(ws.attribute_table.size(), 0);
            for (std::int32_t c : d.lhs) on_sides[static_cast<std::size_t>(c)] = 1;
            for (std::int32_t c : d.rhs) on_sides[static_cast<std::size_t>(c)] = 1;
            // Safe to clear here because on_sides already holds both sides.
            d.rhs.clear();
            for (std::size_t c = 0; c < on_sides.size(); ++c)
                if (on_sides[c] == 0) d.rhs.push_back(static_cast<std::int32_t>(c));
        }
        ++k;
    }
}
