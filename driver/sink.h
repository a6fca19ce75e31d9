// Output buffered to a descriptor, every write's result checked: what the
// report's text and the explanation's are written to, whatever their
// destination.
#ifndef LOSSLESS_JOIN_DRIVER_SINK_H
#define LOSSLESS_JOIN_DRIVER_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Output buffered to a descriptor (not owned), or appended to a string when
// text is set; every write's result is checked. On a non-blocking
// descriptor a write that would block waits until the descriptor takes
// more. After the first failed write nothing more is written, so that the
// one error kept is the first.
struct sink {
    int fd = -1;
    std::string* text = nullptr;     // when set, the bytes go here instead of to fd
    std::unique_ptr<char[]> buffer;  // sink_buffer_size bytes, made on first use
    std::size_t used = 0;
    int error = 0;              // errno of the first failed write, or 0
    std::uint64_t written = 0;  // bytes handed to the descriptor (or the string)
};

// The size of a sink's buffer.
constexpr std::size_t sink_buffer_size = std::size_t{1} << 16;

// sink_put() when data does not fit in the buffer as it is.
void sink_put_through(sink* s, const char* data, std::size_t size);

// Appends data to the sink; after a failed write, does nothing.
inline void sink_put(sink* s, const char* data, std::size_t size) {
    if (s->buffer != nullptr && size <= sink_buffer_size - s->used && s->error == 0) {
        std::memcpy(s->buffer.get() + s->used, data, size);
        s->used += size;
        return;
    }
    sink_put_through(s, data, size);
}
inline void sink_put(sink* s, std::string_view data) { sink_put(s, data.data(), data.size()); }

// sink_room() when the buffer is not made yet or too full.
void sink_make_room(sink* s);

// Room for size bytes (at most sink_buffer_size) at the end of the buffer,
// handing what is buffered to the descriptor first when there is not: the
// caller writes its bytes there, past them if it likes (up to size), and
// counts what it wrote with sink_advance(). After a failed write what is
// written there is dropped.
inline char* sink_room(sink* s, std::size_t size) {
    if (s->buffer == nullptr || size > sink_buffer_size - s->used) sink_make_room(s);
    return s->buffer.get() + s->used;
}
// Adds the size bytes written at sink_room() to what the sink holds.
inline void sink_advance(sink* s, std::size_t size) { s->used += size; }

// Hands what is buffered to the descriptor.
void sink_flush(sink* s);

// Writes all of data to fd, retrying after interruptions and short writes,
// and waiting on a non-blocking descriptor that is full. Returns 0 or the
// errno of the failure.
int write_all(int fd, const char* data, std::size_t size);

#endif
