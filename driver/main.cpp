// The command line: lossless-join [--] INPUT REPORT, or lossless-join
// --explain [--json] INPUT. Options are parsed as GNU getopt_long does: they may
// stand anywhere among the operands, "--" ends them, a lone "-" is an
// operand (standard input as INPUT, standard output as REPORT), and
// --help or --version, wherever they stand, print their text and end the run
// before anything else is looked at.
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/explain.h"
#include "driver/sink.h"
#include "driver/system_error.h"

#ifndef LOSSLESS_JOIN_VERSION
// Used when the build defines no version, so that --version prints "lossless-join unknown".
#define LOSSLESS_JOIN_VERSION "unknown"
#endif

// Printed on standard error after the one-line complaint from usage_error(), for every usage
// error.
static const char usage[] = "usage: lossless-join INPUT REPORT\n"
                            "       lossless-join --explain [--json] INPUT\n"
                            "Try 'lossless-join --help' for more information.\n";

// Printed on standard output by -h or --help before any other check, so it wins even over a
// refused option or a missing operand.
static const char help[] =
    "usage: lossless-join INPUT REPORT\n"
    "       lossless-join --explain [--json] INPUT\n"
    "\n"
    "Decides by the chase whether the decomposition in INPUT has the lossless-join\n"
    "property, and writes REPORT: a copy of INPUT followed by the verdict in\n"
    "Hungarian, \"vesztes\" e-acute \"gmentes\" (lossless) or \"nem vesztes\" e-acute\n"
    "\"gmentes\" (not lossless). The verdict is single-byte text, e-acute being the\n"
    "byte 0xE9 (Latin-1, Latin-2), whatever the encoding of INPUT.\n"
    "\n"
    "INPUT holds one schema per line (names separated by commas or spaces), a blank\n"
    "line, then one functional dependency per line, such as A,B -> C. INPUT may be\n"
    "- for standard input, REPORT - for standard output. Operands after REPORT are\n"
    "ignored, with a warning.\n"
    "\n"
    "In a shared folder such as /tmp (sticky and world-writable), a symbolic link\n"
    "or an existing file on the way to REPORT that belongs to neither you nor the\n"
    "folder's owner is refused, whatever the system's settings.\n"
    "\n"
    "Options, anywhere on the command line (-- ends them, so that a file named\n"
    "like an option can follow; ./-x works too):\n"
    "  --explain      show the working for INPUT instead of writing a report\n"
    "  --json         with --explain: print the working as one JSON document\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Input that is valid but looks like a slip (a schema line holding ->, schemas\n"
    "written R(A,B), R1: A,B, {A,B} or ABC, # comments, names differing only in\n"
    "case, arrows such as =>, semicolons or invisible spaces in names, no schemas,\n"
    "dependencies after a second blank line) gets a warning on standard error,\n"
    "\"lossless-join: INPUT:LINE:COLUMN: warning: ...\", with the line and a caret\n"
    "under the column; the report and the exit status stay as they are.\n"
    "\n"
    "With --explain, INPUT is read as in a normal run, with the same errors, and\n"
    "the working is printed on standard output in UTF-8: the attributes (columns,\n"
    "in the order they first appear) and schemas (rows) with their line numbers,\n"
    "the initial tableau, each step of the chase pass by pass and the tableau\n"
    "after each pass that changed something, its changed cells marked *, the\n"
    "final tableau and the verdict in English and Hungarian; then, when lossless,\n"
    "the row that became all distinguished and at which step, or, when not, the\n"
    "final tableau as a counterexample and a minimal schema whose addition makes\n"
    "the decomposition lossless; last, the dependencies that are not preserved\n"
    "(that do not follow from those that hold within single schemas). In a\n"
    "tableau, aC is the distinguished symbol of column C and bRC the symbol of\n"
    "row R in column C, written bR,C when there are more than 9 rows or columns.\n"
    "Beyond 200 rows or 60 columns, neither the tableaux, the steps, a repair\n"
    "nor preservation are shown.\n"
    "With --json, the same working is printed as one JSON document, described by\n"
    "explain.schema.json among the package's documents; an input error then also\n"
    "prints {\"error\": {\"file\", \"line\", \"message\"}} on standard output.\n"
    "For example:\n"
    "\n"
    "  lossless-join --explain examples/employee_project.txt\n"
    "  lossless-join --explain - < examples/employee_project.txt\n"
    "  lossless-join --explain --json examples/employee_project.txt\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 on a usage error.\n";

namespace {

// Prints text on standard output, as --explain does; returns the exit
// status.
int print_out(const char* text) {
    // The text goes through a sink on descriptor 1. A failed write shows only in out.error once
    // sink_flush() has run, so a closed pipe or a full disk gives exit status 1 instead of a
    // silent 0.
    sink out;
    out.fd = 1;
    sink_put(&out, text);
    sink_flush(&out);
    if (out.error != 0) {
        print_error(system_error(standard_output_name, "write", out.error));
        return 1;
    }
    return 0;
}

// Prints "lossless-join: WHAT" and the usage on stderr; returns the exit
// status of a usage error.
int usage_error(const std::string& what) {
    // The complaint comes first, then the usage lines; 2 sets usage errors apart from run errors,
    // which give 1.
    std::fprintf(stderr, "lossless-join: %s\n", what.c_str());
    std::fputs(usage, stderr);
    return 2;
}

// An operand as quoted in a message.
std::string quoted(const char* operand) { return "'" + printable(operand) + "'"; }

// What is wrong with the option that getopt_long() has just refused: the
// argument it stood in is argv[optind - 1].
std::string refused_option(char** argv) {
    // getopt_long() has moved optind past the argument that held the refused option, so the
    // argument just before optind is the one to name.
    const char* arg = argv[optind - 1];
    // An argument without a leading "--" is a short option, and optopt holds the refused
    // character: "-x" gives "invalid option -- 'x'".
    if (std::strncmp(arg, "--", 2) != 0)
        return "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt)).c_str());
    const char* equals = std::strchr(arg, '=');
    // For a known long option given an argument it does not take, getopt_long() sets optopt to
    // that option's value. For an unknown one it sets optopt to 0. So "--json=yes" (optopt 'j')
    // names '--json', while "--foo=bar" falls through to "unrecognized option '--foo=bar'".
    if (optopt != 0 && equals != nullptr)
        return "option " + quoted(std::string(arg, equals).c_str()) + " doesn't allow an argument";
    return "unrecognized option " + quoted(arg);
}

// Prints the warnings of a run, then its error when status says it failed.
int finish(int status, const run_error& e, const std::vector<run_error>& warnings) {
    // Warnings come first, so an error, when there is one, is the last message on standard error.
    // With status 0, e is never printed.
    for (const run_error& w : warnings) print_warning(w);
    if (status != 0) print_error(e);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    install_failure_handlers();
    static const option long_options[] = {
        {"explain", no_argument, nullptr, 'e'},
        {"json", no_argument, nullptr, 'j'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // With opterr at 0, getopt_long() returns '?' without a word, and the default case below
    // builds the message.
    opterr = 0;  // the messages are ours
    bool explain = false;
    bool json = false;
    bool help_wanted = false;
    bool version_wanted = false;
    std::string refused;  // the first option refused
    // The option string has no leading '+', so GNU getopt_long() permutes argv unless
    // POSIXLY_CORRECT is set. Options may follow operands, and once it returns -1 the operands
    // start at optind.
    for (int c; (c = getopt_long(argc, argv, "hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'e':
            explain = true;
            break;
        case 'j':
            json = true;
            break;
        case 'h':
            help_wanted = true;
            break;
        case 'V':
            version_wanted = true;
            break;
        default:
            // Only the first refused option is reported. The loop still runs to the end, so a
            // later --help or --version is still seen.
            if (refused.empty()) refused = refused_option(argv);
            break;
        }
    }
    // The checks go in this order: help, version, refused option, then --json without --explain.
    // For example, "--bogus --version" prints the version and exits 0.
    if (help_wanted) return print_out(help);
    if (version_wanted) return print_out("lossless-join " LOSSLESS_JOIN_VERSION "\n");
    if (!refused.empty()) return usage_error(refused);
    // --json without --explain is refused as a usage error rather than ignored.
    if (json && !explain) return usage_error("option '--json' needs '--explain'");

    // After permutation these are all the non-option arguments, a lone "-" and any argument after
    // "--" included.
    const std::vector<const char*> operands(argv + optind, argv + argc);
    run_error e;
    std::vector<run_error> warnings;
    if (explain) {
        // In explain mode exactly one operand is allowed; unlike report mode, a second one is an
        // error that names it.
        if (operands.empty()) return usage_error("missing INPUT");
        if (operands.size() > 1) return usage_error("extra operand " + quoted(operands[1]));
        const explain_format format = json ? explain_format::json : explain_format::text;
        // run_explain() gives the exit status, and finish() prints the warnings it gathered and,
        // on a nonzero status, e.
        return finish(run_explain(operands[0], 1, &e, &warnings, format), e, warnings);
    }
    // Report mode needs INPUT and REPORT. With one operand, the message quotes it so that it is
    // clear REPORT is the one missing.
    if (operands.empty()) return usage_error("missing INPUT and REPORT");
    if (operands.size() == 1) return usage_error("missing REPORT after " + quoted(operands[0]));
    // Operands from the third on only get a warning each; the run goes on with the first two.
    for (std::size_t k = 2; k < operands.size(); ++k)
        std::fprintf(stderr, "lossless-join: warning: ignoring extra operand %s\n",
                     quoted(operands[k]).c_str());
    return finish(run_lossless_join(operands[0], operands[1], &e, &warnings), e, warnings);
}
