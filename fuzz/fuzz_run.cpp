// The fuzz target: one whole run of the tool (read the input, decide, write
// the report) on arbitrary bytes, checked against a small independent model
// of what the run must produce.
//
// Each call writes the bytes to an input file in a private directory, runs
// run_lossless_join on it and checks, aborting on the first violation:
//   - the status is 0 or 1, and it is 1 exactly when the model says the
//     input must be refused (an over-long line anywhere, a UTF-16 byte-order
//     mark, a token of more than 30 bytes in the schema or dependency
//     section, or a dependency line without "->" or naming an attribute of no
//     schema);
//   - on status 1 the error names a place and a reason on one line, and the
//     report is as it was before the run: absent, or byte-identical to what
//     was there (whether a report exists beforehand depends on the input's
//     length, so both cases get exercised);
//   - on status 0 the report is the input copied line by line (each line up
//     to its first NUL byte), the closing line ends and one of the two
//     verdicts; when the input is small enough for a naive chase, the verdict
//     is the one that chase gives, and the chase, run again on the input
//     under each setting of its limits (the defaults, and settings that
//     force every fallback: no table budget, a small one, no room for
//     pending equations, room for two, a sweep instead of any work, the
//     first sweeps reversed, no column's cells turned into arrays), ends with
//     the naive chase's tableau, cell for cell, and its verdict reached
//     without the materialised tableau is that tableau's (the chase checks
//     its own invariants under assertions meanwhile);
//   - the input file is never changed and no other file is left behind.
// Multivalued dependencies (X ->> Y) can make the tableau grow exponentially,
// up to what the memory holds; the model chases them only up to a few
// hundred rows, and an input with one that the model cannot finish (or is
// too large for it) is not run at all, so that a run stays within the
// fuzzer's time and memory limits. Those inputs' verdicts are checked by the
// multivalued chase's tests; their row limit by the end-to-end tests.
//
// The model works on its own copy of the bytes and shares no code with the
// tool: the verdict texts and the limits are its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "driver/driver.h"
#include "driver/run.h"

namespace {

// "veszteségmentes" and "nem veszteségmentes", e-acute as the byte 0xE9.
const char model_lossless[] = "\x76\x65\x73\x7a\x74\x65\x73\xe9\x67\x6d\x65\x6e\x74\x65\x73";
const char model_lossy[] =
    "\x6e\x65\x6d\x20\x76\x65\x73\x7a\x74\x65\x73\xe9\x67\x6d\x65\x6e\x74\x65\x73";
constexpr std::size_t model_max_line = 262143;
constexpr std::size_t model_max_name = 30;

// Reports a broken invariant with what is needed to reproduce it, and aborts
// so that the fuzzer records the input.
[[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "fuzz_run: invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

// Removes the private directory and the two files it may hold.
void remove_work_dir();

// A private directory for the files of this process, made on first use and
// removed at exit (not after an abort, which keeps the files for a look).
const std::string& work_dir() {
    // Never destroyed, so that remove_work_dir can still use it at exit.
    static const std::string* dir = new std::string([] {
        const char* base = std::getenv("TMPDIR");
        std::string name;
        if (base != nullptr && *base != '\0')
            name = base;
        else
            name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        name += "/lossless-join-fuzz-XXXXXX";
        if (mkdtemp(&name[0]) == nullptr) fail("cannot make a scratch directory");
        return name;
    }());
    static const int registered = std::atexit(remove_work_dir);
    (void)registered;
    return *dir;
}

void remove_work_dir() {
    const std::string& dir = work_dir();
    unlink((dir + "/input").c_str());
    unlink((dir + "/report").c_str());
    rmdir(dir.c_str());
}

bool read_all(const std::string& path, std::string* content) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    content->clear();
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) content->append(chunk, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void write_all(const std::string& path, const char* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write a scratch file", path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("short write", path);
    if (std::fclose(f) != 0) fail("cannot close a scratch file", path);
}

// Names of the entries of dir, without . and .., sorted.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) fail("cannot list the scratch directory", dir);
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// What the model expects of a run.
struct expectation {
    bool refused = false;                 // the run must fail
    std::string copy;                     // report text before the verdict
    bool verdict_known = false;           // the naive chase was run
    bool verdict = false;                 // its result, when known
    std::vector<std::vector<int>> cells;  // its final tableau, [row][column]
    bool multivalued = false;             // some dependency is X ->> Y
    bool too_large = false;               // one that the model could not chase
};

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The lines of the input as the tool sees them: split at line feeds, each cut
// at its first NUL byte. A file of k line feeds has k + 1 lines, the last one
// possibly empty. *too_long is set when some line, NULs included, exceeds the
// length limit.
std::vector<std::string> lines_of(const std::string& text, bool* too_long) {
    std::vector<std::string> lines;
    *too_long = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop - start > model_max_line) *too_long = true;
        std::string line = text.substr(start, stop - start);
        line.resize(std::strlen(line.c_str()));
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool blank(const std::string& line) { return std::all_of(line.begin(), line.end(), is_space); }

// The names of a piece of a line whose commas are already spaces: tokens
// separated by whitespace. *too_long is set when a token is longer than the
// name limit.
std::vector<std::string> names_of(const std::string& piece, bool* too_long) {
    std::vector<std::string> names;
    std::size_t i = 0;
    for (;;) {
        while (i < piece.size() && is_space(piece[i])) ++i;
        std::size_t start = i;
        while (i < piece.size() && !is_space(piece[i])) ++i;
        if (i == start) break;
        if (i - start > model_max_name) *too_long = true;
        names.push_back(piece.substr(start, i - start));
    }
    return names;
}

std::string without_commas(std::string line) {
    std::replace(line.begin(), line.end(), ',', ' ');
    return line;
}

struct model_dependency {
    std::vector<int> lhs;
    std::vector<int> rhs;
    bool multivalued = false;  // X ->> Y rather than X -> Y
};

// The most rows the model's chase makes before it gives up.
constexpr std::size_t model_max_rows = 256;

// The chase as textbooks state it: pairs of rows agreeing on the left side
// get their right-side symbols equated, the smaller one replacing the larger
// throughout the column, and for X ->> Y the row of the first's X and Y and
// the second's other columns is added when missing, until nothing changes.
// Cells are [row][column]; *final receives them at the end. *gave_up is set
// when the rows would pass model_max_rows.
bool naive_chase(const std::vector<std::vector<bool>>& has, int cols,
                 const std::vector<model_dependency>& deps, std::vector<std::vector<int>>* final,
                 bool* gave_up) {
    int rows = static_cast<int>(has.size());
    std::vector<std::vector<int>>& cell = *final;
    cell.assign(rows, std::vector<int>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) cell[r][c] = has[r][c] ? -1 : r;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const model_dependency& d : deps) {
            // The rows held, for X ->> Y; equations happen only between.
            std::set<std::vector<int>> held;
            if (d.multivalued) held.insert(cell.begin(), cell.end());
            for (int i = 0; i < rows; ++i)
                for (int j = d.multivalued ? 0 : i + 1; j < rows; ++j) {
                    bool agree = i != j;
                    for (int c : d.lhs) agree = agree && cell[i][c] == cell[j][c];
                    if (!agree) continue;
                    if (d.multivalued) {
                        std::vector<int> made = cell[j];
                        for (int c : d.lhs) made[c] = cell[i][c];
                        for (int c : d.rhs) made[c] = cell[i][c];
                        if (held.count(made) > 0) continue;
                        if (cell.size() >= model_max_rows) {
                            *gave_up = true;
                            return false;
                        }
                        held.insert(made);
                        cell.push_back(made);
                        ++rows;
                        changed = true;
                        continue;
                    }
                    for (int c : d.rhs) {
                        int low = std::min(cell[i][c], cell[j][c]);
                        int high = std::max(cell[i][c], cell[j][c]);
                        if (low == high) continue;
                        for (int r = 0; r < rows; ++r)
                            if (cell[r][c] == high) cell[r][c] = low;
                        changed = true;
                    }
                }
        }
    }
    for (int r = 0; r < rows; ++r)
        if (std::all_of(cell[r].begin(), cell[r].end(), [](int s) { return s == -1; })) return true;
    return false;
}

expectation model_run(const std::string& text) {
    expectation x;
    bool too_long = false;
    std::vector<std::string> lines = lines_of(text, &too_long);
    x.refused = too_long;
    if (text.size() >= 2 &&
        ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
        x.refused = true;  // UTF-16

    // The report text before the verdict: the lines joined by line feeds,
    // then line feeds until the copy ends with one empty line.
    int empty_run = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) x.copy += '\n';
        x.copy += lines[k];
        empty_run = lines[k].empty() ? empty_run + 1 : 0;
    }
    for (int k = empty_run; k < 2; ++k) x.copy += '\n';

    // The two sections. Reading stops at an over-long line, but the copy
    // meets it anyway, so the run fails whatever else the input holds.
    std::size_t k = 0;
    auto next_line = [&](std::string* line) {
        *line = k < lines.size() ? lines[k] : std::string();
        if (k == 0 && line->compare(0, 3, "\xef\xbb\xbf") == 0) line->erase(0, 3);  // UTF-8 mark
        ++k;
        return !blank(*line);
    };
    std::vector<std::vector<std::string>> schemas;
    std::map<std::string, int> column;
    std::string line;
    while (!x.refused && next_line(&line)) {
        schemas.push_back(names_of(without_commas(line), &x.refused));
        for (const std::string& name : schemas.back()) column.emplace(name, 0);
    }
    int cols = 0;
    for (auto& entry : column) entry.second = cols++;
    std::vector<model_dependency> deps;
    std::size_t dependency_names = 0;
    while (!x.refused && next_line(&line)) {
        line = without_commas(line);
        std::size_t arrow = line.find("->");
        if (arrow == std::string::npos) {
            x.refused = true;
            break;
        }
        model_dependency d;
        d.multivalued = line.compare(arrow, 3, "->>") == 0;
        x.multivalued = x.multivalued || d.multivalued;
        for (int side = 0; side < 2 && !x.refused; ++side) {
            std::string piece =
                side == 0 ? line.substr(0, arrow) : line.substr(arrow + (d.multivalued ? 3 : 2));
            bool long_token = false;
            std::vector<std::string> names = names_of(piece, &long_token);
            for (const std::string& name : names) {
                if (name.size() > model_max_name) break;  // refused as too long
                auto found = column.find(name);
                if (found == column.end()) {
                    x.refused = true;
                    break;
                }
                (side == 0 ? d.lhs : d.rhs).push_back(found->second);
            }
            if (long_token) x.refused = true;
        }
        dependency_names += d.lhs.size() + d.rhs.size();
        deps.push_back(d);
    }
    if (x.refused) return x;

    // The naive chase only where it stays cheap.
    if (schemas.size() <= 24 && cols <= 48 && deps.size() <= 48 && dependency_names <= 192) {
        std::vector<std::vector<bool>> has(schemas.size(), std::vector<bool>(cols, false));
        for (std::size_t r = 0; r < schemas.size(); ++r)
            for (const std::string& name : schemas[r]) has[r][column[name]] = true;
        bool gave_up = false;
        x.verdict = naive_chase(has, cols, deps, &x.cells, &gave_up);
        x.verdict_known = !gave_up;
    }
    x.too_large = x.multivalued && !x.verdict_known;
    return x;
}

// True when text ends with suffix.
bool ends_with(const std::string& text, const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Chases the input at input_path again under every setting of the chase's
// limits and fails on the first cell that differs from the naive chase's.
void check_tableaux(const std::string& input_path, const expectation& x) {
    workspace ws;
    run_error e;
    if (!load_input(input_path, &ws, &e)) fail("an input read once cannot be read again", e.what);
    for (int setting = 0; setting < 8; ++setting) {
        tableau t;
        make_initial_tableau(ws, &t);
        chase_limits limits = default_chase_limits(static_cast<std::uint64_t>(t.rows));
        if (setting == 1 || setting == 2) limits.table_bytes_per_cell = 0;
        if (setting == 1) limits.table_bytes = 0;
        if (setting == 2) limits.table_bytes = 256;
        if (setting == 3) limits.queue_entries = 0;
        if (setting == 4) limits.queue_entries = 2;
        if (setting == 5) limits.sweep_after = 0;
        if (setting == 6) limits.order = sweep_order::reversed;
        if (setting == 7) limits.dense_share = 0;
        chase_tableau_with(ws, &t, limits, nullptr);
        if (static_cast<std::size_t>(t.rows) != x.cells.size())
            fail("the tableau has another number of rows than the naive chase's");
        for (std::int32_t r = 0; r < t.rows; ++r) {
            const std::vector<int>& row = x.cells[static_cast<std::size_t>(r)];
            if (static_cast<std::size_t>(t.cols) != row.size())
                fail("the tableau has another number of columns than the naive chase's");
            for (std::int32_t c = 0; c < t.cols; ++c)
                if (cell_at(t, r, c) != row[static_cast<std::size_t>(c)])
                    fail("a cell differs from the naive chase's",
                         "setting " + std::to_string(setting) + ", row " + std::to_string(r) +
                             ", column " + std::to_string(c));
        }
        if (chased_distinguished_row(ws, limits, nullptr) != distinguished_row(t))
            fail("the verdict without the tableau differs from the tableau's",
                 "setting " + std::to_string(setting));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = work_dir();
    const std::string input_path = dir + "/input";
    const std::string report_path = dir + "/report";
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::string old_report = "an earlier report\n";

    const expectation x = model_run(text);
    if (x.too_large) return 0;

    write_all(input_path, text.data(), text.size());
    unlink(report_path.c_str());
    bool report_before = size % 2 == 1;
    if (report_before) write_all(report_path, old_report.data(), old_report.size());

    run_error e;
    int status = run_lossless_join(input_path, report_path, &e);

    std::string input_after;
    if (!read_all(input_path, &input_after) || input_after != text) fail("the input changed");
    std::string report;
    bool report_exists = read_all(report_path, &report);

    if (status == 1) {
        if (!x.refused) fail("a valid input was refused", location(e) + ": " + e.what);
        if (e.where.empty() || e.what.empty()) fail("an error without place or reason");
        if ((e.where + e.what).find('\n') != std::string::npos)
            fail("an error message of more than one line");
        if (report_before && (!report_exists || report != old_report))
            fail("a failed run changed the existing report");
        if (!report_before && report_exists) fail("a failed run left a report");
    } else if (status == 0) {
        if (x.refused) fail("an input that must be refused was accepted");
        if (!report_exists) fail("a completed run left no report");
        bool lossless = ends_with(report, model_lossless) &&
                        !ends_with(report, model_lossy);  // "nem " makes the two differ
        bool lossy = ends_with(report, model_lossy);
        if (lossless == lossy) fail("the report does not end with exactly one verdict");
        std::size_t verdict_length = std::strlen(lossless ? model_lossless : model_lossy);
        if (report.compare(0, report.size() - verdict_length, x.copy) != 0 ||
            report.size() - verdict_length != x.copy.size())
            fail("the report is not the input's copy followed by the verdict");
        if (x.verdict_known && x.verdict != lossless)
            fail("the verdict differs from the naive chase's",
                 x.verdict ? "expected lossless" : "expected not lossless");
        if (x.verdict_known && !x.multivalued) check_tableaux(input_path, x);
    } else {
        fail("a status other than 0 or 1", std::to_string(status));
    }

    std::vector<std::string> left = entries_of(dir);
    std::vector<std::string> expected = {"input"};
    if (report_exists) expected.push_back("report");
    if (left != expected) fail("a stray file in the report's directory");
    return 0;
}
