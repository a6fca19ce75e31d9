// The chase's memory against chase_memory_bytes, which the driver checks
// against the memory available before it chases: this executable replaces
// the global operator new and delete with ones that count the bytes live,
// and every input of a table of generated families, chased under each
// setting of the limits, must peak within the estimate for its size: its
// shape, the cells of its schemas, the cells the chase changes and its
// dependencies. The tableau is never materialised, so one attribute per
// schema costs what its cells do, not rows x cols. The estimate of a small
// tableau must itself be small: a run of the textbook example must not be
// refused under a memory limit of a few megabytes.
//
// The counts are process-wide, as operator new is: they are the one
// mutable global state of this test, read only by the test below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/generate_input.h"
#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// Each block carries its size in front of it, in a header that keeps the
// alignment operator new promises.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
    void* block = std::malloc(size + header);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    live_bytes += size;
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return static_cast<char*>(block) + header;
}

void counted_delete(void* p) noexcept {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - header;
    live_bytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

// An aligned block keeps its size in a header of its own alignment.
void* counted_aligned_new(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), header);
    const std::size_t total = (size + align + align - 1) / align * align;
    void* block = std::aligned_alloc(align, total);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    live_bytes += size;
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return static_cast<char*>(block) + align;
}

void counted_aligned_delete(void* p, std::align_val_t alignment) noexcept {
    if (p == nullptr) return;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), header);
    char* block = static_cast<char*>(p) - align;
    live_bytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return counted_new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return counted_new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t /*unused*/) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { counted_delete(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_aligned_new(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_aligned_new(size, alignment);
}
void operator delete(void* p, std::align_val_t alignment) noexcept {
    counted_aligned_delete(p, alignment);
}
void operator delete[](void* p, std::align_val_t alignment) noexcept {
    counted_aligned_delete(p, alignment);
}
void operator delete(void* p, std::size_t /*unused*/, std::align_val_t alignment) noexcept {
    counted_aligned_delete(p, alignment);
}
void operator delete[](void* p, std::size_t /*unused*/, std::align_val_t alignment) noexcept {
    counted_aligned_delete(p, alignment);
}

namespace {

// The limit settings: the defaults, and those that force each fallback.
enum setting {
    as_default,
    no_tables,
    small_tables,
    no_queue,
    small_queue,
    sweep_often,
    reversed,
    sparse_columns
};

chase_limits limits_for(setting which, std::uint64_t rows) {
    chase_limits limits = default_chase_limits(rows);
    if (which == no_tables || which == small_tables) limits.table_bytes_per_cell = 0;
    if (which == no_tables) limits.table_bytes = 0;
    if (which == small_tables) limits.table_bytes = 4096;
    if (which == no_queue) limits.queue_entries = 0;
    if (which == small_queue) limits.queue_entries = 16;
    if (which == sweep_often) limits.sweep_after = 0;
    if (which == reversed) limits.order = sweep_order::reversed;
    if (which == sparse_columns) limits.dense_share = 0;
    return limits;
}

// The cells that the chase of ws changes, from its materialised tableau.
std::uint64_t changed_cells(const workspace& ws, const chase_limits& limits) {
    tableau initial;
    make_initial_tableau(ws, &initial);
    tableau t;
    copy_tableau(initial, &t);
    chase_tableau_with(ws, &t, limits, nullptr);
    std::uint64_t changed = 0;
    for (std::int32_t c = 0; c < t.cols; ++c)
        for (std::int32_t r = 0; r < t.rows; ++r)
            if (cell_at(t, r, c) != cell_at(initial, r, c)) ++changed;
    return changed;
}

TEST(chase_memory, the_chase_peaks_within_its_estimate) {
    const input_request requests[] = {
        {"chain", 400, 60, 60, 1},   {"random", 300, 60, 60, 1}, {"sparse", 800, 20, 200, 1},
        {"copies", 3000, 40, 40, 1}, {"hub", 600, 100, 100, 1},  {"edges", 150, 0, 0, 1},
        {"ring", 150, 0, 0, 1},      {"window", 100, 0, 0, 1},   {"payload", 60, 120, 0, 1},
        {"blocks", 10, 1000, 0, 1},  {"path", 150, 0, 0, 1},     {"cycle", 150, 0, 0, 1},
        {"cycle2", 150, 0, 0, 1},    {"budget", 60, 300, 6, 1},  {"pairs", 1500, 12, 0, 1},
        {"random", 20000, 8, 30, 1}, {"single", 3000, 0, 0, 1},  {"shared", 600, 12, 0, 1},
        {"nodeps", 2000, 200, 0, 1},
    };
    for (const input_request& q : requests) {
        std::string problem;
        const std::string text = generate_input(q, &problem);
        ASSERT_FALSE(text.empty()) << q.family << ": " << problem;
        workspace ws;
        ASSERT_TRUE(load_workspace(text, &ws, &problem)) << problem;
        const std::uint64_t rows = ws.schema_list.size();
        const chase_size size = chase_size_of(ws, changed_cells(ws, default_chase_limits(rows)));
        const std::uint64_t allowed = chase_memory_bytes(size);
        for (setting which : {as_default, no_tables, small_tables, no_queue, small_queue,
                              sweep_often, reversed, sparse_columns}) {
            SCOPED_TRACE(q.family + " " + std::to_string(q.schemas) + " setting " +
                         std::to_string(static_cast<int>(which)));
            const std::size_t before = live_bytes;
            peak_bytes = live_bytes;
            chase_stats stats;
            chased_distinguished_row(ws, limits_for(which, rows), &stats);
            EXPECT_EQ(live_bytes, before) << "the chase left memory behind";
            EXPECT_LE(peak_bytes - before, allowed)
                << rows << " x " << size.cols << ", " << size.schema_cells << " cells, "
                << size.changed_cells << " changed";
        }
    }
}

// Under a memory limit of 12,000 KiB (ulimit -v 12000) the process itself
// takes a few megabytes: the estimate of the textbook's 5 x 5 tableau must
// leave room for them, and grow with the tableau.
TEST(chase_memory, a_small_tableau_has_a_small_estimate) {
    chase_size textbook;
    textbook.rows = 5;
    textbook.cols = 5;
    textbook.schema_cells = 12;
    textbook.changed_cells = 13;
    textbook.dependencies = 5;
    textbook.dependency_names = 12;
    EXPECT_LE(chase_memory_bytes(textbook), std::uint64_t{256} << 10);
    chase_size one;
    one.rows = 1;
    one.cols = 1;
    EXPECT_LE(chase_memory_bytes(one), chase_memory_bytes(textbook));
}

}  // namespace
