// The run sequence: refuse a report that is the input itself, read the input,
// check that the tableaux fit in memory, decide, write the report, and always
// release the workspace so that another run can follow in the same process.
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "chase/chase.h"
#include "driver/driver.h"
#include "workspace/workspace.h"

namespace {

// True when both paths exist and name the same file, through any spelling,
// hard link or symbolic link.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa;
    struct stat sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int run_steps(const std::string& input_path, const std::string& report_path, run_error* e) {
    if (same_file(input_path, report_path)) {
        *e = {report_path, "is the input file; the report must be another file"};
        return 1;
    }
    // The input is read twice (once to decide, once to copy into the
    // report), which a pipe or a device cannot give: refuse it rather than
    // write a report that lacks the input's text.
    struct stat st;
    if (stat(input_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *e = {input_path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "is not a regular file"};
        return 1;
    }
    if (!read_input(input_path, e)) return 1;
    std::string why;
    if (!tableaux_fit(&why)) {
        *e = {input_path, why};
        return 1;
    }
    bool verdict = is_lossless();
    if (!write_report(input_path, report_path, verdict, e)) return 1;
    return 0;
}

}  // namespace

int run_lossless_join(const std::string& input_path, const std::string& report_path, run_error* e) {
    int status;
    try {
        status = run_steps(input_path, report_path, e);
    } catch (const std::bad_alloc&) {
        *e = {input_path, "out of memory"};
        status = 1;
    } catch (const std::length_error&) {
        *e = {input_path, "out of memory"};
        status = 1;
    }
    free_schemas();
    free_dependencies();
    free_attributes();
    return status;
}
