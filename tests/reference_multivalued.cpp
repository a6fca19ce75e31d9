// The reference chase with multivalued dependencies; see
// reference_multivalued.h.
#include "tests/reference_multivalued.h"

#include <algorithm>
#include <cstddef>

namespace {

bool agree_on(const reference_row& a, const reference_row& b,
              const std::vector<std::int32_t>& cols) {
    for (std::int32_t c : cols)
        if (a[static_cast<std::size_t>(c)] != b[static_cast<std::size_t>(c)]) return false;
    return true;
}

}  // namespace

bool reference_multivalued_chase(const workspace& ws, std::vector<reference_row>* rows,
                                 std::size_t max_rows) {
    const std::size_t cols = ws.attribute_table.size();
    rows->clear();
    for (std::size_t r = 0; r < ws.schema_list.size(); ++r) {
        reference_row row(cols, static_cast<std::int32_t>(r));
        for (std::int32_t c : ws.schema_list[r].columns) row[static_cast<std::size_t>(c)] = -1;
        rows->push_back(row);
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const dependency& d : ws.dependency_list) {
            std::vector<bool> from_first(cols, false);
            for (std::int32_t c : d.lhs) from_first[static_cast<std::size_t>(c)] = true;
            for (std::int32_t c : d.rhs) from_first[static_cast<std::size_t>(c)] = true;
            for (std::size_t i = 0; i < rows->size(); ++i)
                for (std::size_t j = 0; j < rows->size(); ++j) {
                    if (i == j || !agree_on((*rows)[i], (*rows)[j], d.lhs)) continue;
                    if (d.kind == dependency_kind::functional) {
                        for (std::int32_t c : d.rhs) {
                            const auto k = static_cast<std::size_t>(c);
                            const std::int32_t a = (*rows)[i][k];
                            const std::int32_t b = (*rows)[j][k];
                            if (a == b) continue;
                            for (reference_row& row : *rows)
                                if (row[k] == std::max(a, b)) row[k] = std::min(a, b);
                            changed = true;
                        }
                        continue;
                    }
                    reference_row made(cols);
                    for (std::size_t c = 0; c < cols; ++c)
                        made[c] = from_first[c] ? (*rows)[i][c] : (*rows)[j][c];
                    if (std::find(rows->begin(), rows->end(), made) != rows->end()) continue;
                    if (rows->size() >= max_rows) return false;
                    rows->push_back(made);
                    changed = true;
                }
        }
    }
    return true;
}

bool reference_has_distinguished(const std::vector<reference_row>& rows) {
    for (const reference_row& row : rows)
        if (std::all_of(row.begin(), row.end(), [](std::int32_t s) { return s == -1; }))
            return true;
    return false;
}
