// A library preloaded into the program by the tests (LD_PRELOAD) to stand
// for a file system without O_TMPFILE: open() and openat() refuse the flag
// with EOPNOTSUPP, as such a file system does, and pass every other call on.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

using open_function = int (*)(const char*, int, ...);
using openat_function = int (*)(int, const char*, int, ...);

// True when a call with flags passes a mode: one that may create a file.
bool passes_a_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// True, with errno set as such a file system sets it, when flags ask for a
// file without a name.
bool refused(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE) return false;
    errno = EOPNOTSUPP;
    return true;
}

}  // namespace

// The C library declares these with reserved parameter names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (passes_a_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (refused(flags)) return -1;
    static const auto next = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (passes_a_mode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (refused(flags)) return -1;
    static const auto next = reinterpret_cast<openat_function>(dlsym(RTLD_NEXT, "openat"));
    return next(folder, path, flags, mode);
}
