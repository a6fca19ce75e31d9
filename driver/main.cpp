// The command line: lossless-join INPUT REPORT.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

#ifndef LOSSLESS_JOIN_VERSION
#define LOSSLESS_JOIN_VERSION "unknown"
#endif

static const char usage[] =
    "usage: lossless-join INPUT REPORT\n"
    "Try 'lossless-join --help' for more information.\n";

static const char help[] =
    "usage: lossless-join INPUT REPORT\n"
    "\n"
    "Decides by the chase whether the decomposition in INPUT has the lossless-join\n"
    "property, and writes REPORT: a copy of INPUT followed by the verdict in\n"
    "Hungarian, \"vesztes\" e-acute \"gmentes\" (lossless) or \"nem vesztes\" e-acute\n"
    "\"gmentes\" (not lossless). The verdict is single-byte text, e-acute being the\n"
    "byte 0xE9 (Latin-1, Latin-2), whatever the encoding of INPUT.\n"
    "\n"
    "INPUT holds one schema per line (names separated by commas or spaces), a blank\n"
    "line, then one functional dependency per line, such as A,B -> C.\n"
    "\n"
    "Options (each only as the sole argument):\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

// Prints text on stdout; returns the exit status.
static int print_out(const char* text) {
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "lossless-join: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return print_out(help);
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0))
        return print_out("lossless-join " LOSSLESS_JOIN_VERSION "\n");
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    run_error e;
    int status = run_lossless_join(argv[1], argv[2], &e);
    if (status != 0)
        std::fprintf(stderr, "lossless-join: %s: %s\n", e.where.c_str(), e.what.c_str());
    return status;
}
