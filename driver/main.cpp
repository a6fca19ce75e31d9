// The command line: lossless-join INPUT REPORT, or lossless-join --explain
// INPUT.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/explain.h"

#ifndef LOSSLESS_JOIN_VERSION
#define LOSSLESS_JOIN_VERSION "unknown"
#endif

static const char usage[] = "usage: lossless-join INPUT REPORT\n"
                            "       lossless-join --explain INPUT\n"
                            "Try 'lossless-join --help' for more information.\n";

static const char help[] =
    "usage: lossless-join INPUT REPORT\n"
    "       lossless-join --explain INPUT\n"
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
    "Options:\n"
    "  --explain INPUT  show the working instead of writing a report (see below)\n"
    "  -h, --help       print this text and exit (only as the sole argument)\n"
    "  -V, --version    print the version and exit (only as the sole argument)\n"
    "\n"
    "With --explain, INPUT is read as in a normal run, with the same errors, and\n"
    "the working is printed on standard output in UTF-8: the attributes (columns)\n"
    "and schemas (rows) with their line numbers, the initial tableau, each step of\n"
    "the chase pass by pass, the final tableau and the verdict in English and\n"
    "Hungarian; then, when lossless, the row that became all distinguished and\n"
    "at which step, or, when not, the final tableau as a counterexample. In a\n"
    "tableau, aC is the distinguished symbol of column C and bRC the symbol of\n"
    "row R in column C, written bR,C when there are more than 9 rows or columns.\n"
    "Beyond 200 rows or 60 columns, neither the tableau nor the steps are shown.\n"
    "For example:\n"
    "\n"
    "  lossless-join --explain examples/employee_project.txt\n"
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
    install_failure_handlers();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return print_out(help);
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0))
        return print_out("lossless-join " LOSSLESS_JOIN_VERSION "\n");
    if (argc >= 2 && std::strcmp(argv[1], "--explain") == 0) {
        if (argc != 3) {
            std::fputs(usage, stderr);
            return 2;
        }
        run_error e;
        const int status = run_explain(argv[2], stdout, &e);
        if (status != 0) print_error(e);
        return status;
    }
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    run_error e;
    int status = run_lossless_join(argv[1], argv[2], &e);
    if (status != 0) print_error(e);
    return status;
}
