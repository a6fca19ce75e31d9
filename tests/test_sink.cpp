// The buffered output: bytes written in place in its buffer (sink_room(),
// sink_advance()) and bytes put, mixed, past many buffers' worth, arrive
// whole and in order; after a failed write they are dropped and the first
// error is kept.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "driver/sink.h"

namespace {

// The text of piece k: its number and a letter, at most 8 bytes.
std::string piece(std::size_t k) { return std::to_string(k) + static_cast<char>('a' + k % 26); }

// Writes pieces [0, count) on out, every third put, the others in place,
// each in place asking for room for more than it writes; returns what
// should arrive.
std::string write_pieces(sink* out, std::size_t count) {
    std::string expected;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string text = piece(k);
        expected += text;
        if (k % 3 == 0) {
            sink_put(out, text);
            continue;
        }
        char* const at = sink_room(out, 64);
        std::fill(at, at + 64, '#');  // room it does not keep
        std::copy(text.begin(), text.end(), at);
        sink_advance(out, text.size());
    }
    return expected;
}

TEST(sink, bytes_written_in_place_and_put_arrive_in_order_past_many_buffers) {
    std::string text;
    sink out;
    out.text = &text;
    const std::string expected = write_pieces(&out, 100000);
    sink_flush(&out);
    ASSERT_GT(expected.size(), 5 * sink_buffer_size);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.written, expected.size());
    EXPECT_TRUE(text == expected);  // (not printed: half a megabyte)
}

TEST(sink, after_a_failed_write_bytes_written_in_place_are_dropped) {
    sink out;
    out.fd = -1;  // every write fails
    write_pieces(&out, 100000);
    sink_flush(&out);
    EXPECT_EQ(out.error, EBADF);
    EXPECT_EQ(out.written, 0U);
}

}  // namespace
