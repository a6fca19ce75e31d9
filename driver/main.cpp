// The command line: lossless-join INPUT REPORT.
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

#ifndef LOSSLESS_JOIN_VERSION
#define LOSSLESS_JOIN_VERSION "unknown"
#endif

static const char usage[] = "usage: lossless-join INPUT REPORT\n";

static const char help[] =
    "usage: lossless-join INPUT REPORT\n"
    "\n"
    "Decides by the chase whether the decomposition in INPUT has the lossless-join\n"
    "property, and writes REPORT: a copy of INPUT followed by the verdict,\n"
    "\"veszt\xe9gmentes\" (lossless) or \"nem veszt\xe9gmentes\" (not lossless), as\n"
    "single-byte text (e-acute is the byte 0xE9).\n"
    "\n"
    "INPUT holds one schema per line (names separated by commas or spaces), a blank\n"
    "line, then one functional dependency per line, such as A,B -> C.\n"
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
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return print_out(help);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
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
