// The buffered output; see sink.h. A sink writes through its buffer, or
// straight from the caller's data when that is larger than the buffer, and
// after its first failed write it writes nothing more, so that the one
// error it keeps is the first. A sink on a string goes through the same
// buffer, so that what it gathers is what a descriptor would receive.
#include "driver/sink.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd p = {fd, POLLOUT, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Hands size bytes at data to where s goes, keeping the error.
void hand_over(sink* s, const char* data, std::size_t size) {
    if (s->text != nullptr) {
        s->text->append(data, size);
    } else {
        s->error = write_all(s->fd, data, size);
    }
    if (s->error == 0) s->written += size;
}

}  // namespace

void sink_flush(sink* s) {
    if (s->error == 0 && s->used > 0) hand_over(s, s->buffer.get(), s->used);
    s->used = 0;
}

void sink_make_room(sink* s) {
    if (!s->buffer) s->buffer.reset(new char[sink_buffer_size]);
    sink_flush(s);
}

void sink_put_through(sink* s, const char* data, std::size_t size) {
    if (s->error != 0) return;
    if (!s->buffer) s->buffer.reset(new char[sink_buffer_size]);
    if (s->used + size > sink_buffer_size) {
        sink_flush(s);
        if (size >= sink_buffer_size) {
            if (s->error == 0) hand_over(s, data, size);
            return;
        }
    }
    std::memcpy(s->buffer.get() + s->used, data, size);
    s->used += size;
}
