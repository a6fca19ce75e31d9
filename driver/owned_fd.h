// A descriptor owned by one object: closed when the object goes away, unless
// released first. Move-only. The one way the driver holds a descriptor it
// opened itself.
#ifndef LOSSLESS_JOIN_DRIVER_OWNED_FD_H
#define LOSSLESS_JOIN_DRIVER_OWNED_FD_H

#include <cerrno>
#include <unistd.h>

struct owned_fd {
    int fd = -1;  // the descriptor, or -1 for none

    owned_fd() = default;
    explicit owned_fd(int descriptor) : fd(descriptor) {}
    ~owned_fd() { reset(); }
    owned_fd(owned_fd&& other) noexcept : fd(other.release()) {}
    owned_fd& operator=(owned_fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;

    // The descriptor, still owned here; -1 for none.
    int get() const { return fd; }
    // Gives the descriptor up without closing it.
    int release() {
        const int given = fd;
        fd = -1;
        return given;
    }
    // Closes the descriptor held, if any, and holds descriptor instead.
    void reset(int descriptor = -1) {
        if (fd >= 0) close(fd);
        fd = descriptor;
    }
};

// Closes the descriptor f holds. Returns 0, or the errno of a failed close,
// where a delayed write error may show; an interrupted close has closed.
inline int close_checked(owned_fd* f) {
    const int fd = f->release();
    if (fd >= 0 && close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

#endif
