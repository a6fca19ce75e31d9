// A stand-alone driver for the fuzz target: feeds every file named on the
// command line, and every regular file below a directory named there (at any
// depth, as libFuzzer reads a corpus), to LLVMFuzzerTestOneInput once, in
// sorted order. Expected reports kept beside inputs (files named "report" or
// ending in ".report", as in the test fixtures and the examples) are not
// inputs and are skipped, so those folders can be replayed as they are. It needs no libFuzzer, so
// the corpus is replayed as an ordinary test with any compiler; a broken invariant aborts inside
// the target, which fails the test.
//
// Arguments starting with '-' are ignored, so the libFuzzer options a script
// may pass by habit do no harm.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_expected_report(const std::string& path) {
    return ends_with(path, "/report") || ends_with(path, ".report");
}

// Appends path, or the regular files below it when it is a directory, to
// *files; names starting with '.' inside a directory are skipped. Returns
// false when path or a directory below it cannot be read.
bool collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return true;
    }
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(d))
        if (entry->d_name[0] != '.') names.push_back(path + "/" + entry->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (stat(name.c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            if (!collect(name, files)) return false;
        } else if (S_ISREG(st.st_mode) && !is_expected_report(name)) {
            files->push_back(name);
        }
    }
    return true;
}

// The whole content of path; false when it cannot be read.
bool read_all(const std::string& path, std::string* content) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) content->append(chunk, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        if (argv[k][0] == '-') continue;
        if (!collect(argv[k], &files)) {
            std::fprintf(stderr, "corpus_replay: %s: cannot be read\n", argv[k]);
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "corpus_replay: no inputs\n");
        return 1;
    }
    for (const std::string& path : files) {
        std::string content;
        if (!read_all(path, &content)) {
            std::fprintf(stderr, "corpus_replay: %s: cannot be read\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "corpus_replay: %s\n", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(content.data()),
                               content.size());
    }
    std::fprintf(stderr, "corpus_replay: %zu inputs passed\n", files.size());
    return 0;
}
