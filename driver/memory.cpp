// How much memory the system can give this process: what the kernel reports
// as available, bounded by the process's address-space limit and by the room
// left under the memory limits of its control groups (version 2's
// memory.max and memory.current, version 1's memory.limit_in_bytes and
// memory.usage_in_bytes), at every level from its own group up to the root.
//
// A file that is absent or that the process may not read means a system
// without that limit. A file that exists but cannot be opened for want of
// descriptors or memory (under `ulimit -n`, say) is an error: the limit would
// otherwise be skipped without a word.
//
// Compiled to WebAssembly (the web page's engine), the memory is the
// module's own and none of those files exist: what it can have is what its
// heap may still grow by, up to the module's maximum.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/memory.h"
#include "driver/system_error.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

// True when the errno of a failed open means that the file could not be
// opened now, rather than that it is absent or not for this process.
bool lacks_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Opens the file at path for reading into *f. Returns false with *e set when
// it exists but cannot be opened for want of resources; otherwise true, with
// *f null when the file is absent or unreadable.
bool open_system_file(const std::string& path, std::FILE** f, run_error* e) {
    *f = std::fopen(path.c_str(), "re");
    if (*f == nullptr && lacks_resources(errno)) {
        *e = system_error(path, "open", errno);
        return false;
    }
    return true;
}

// Reads the number at the start of the file at path into *value, and sets
// *found to whether there is one ("max" is none). Returns false with *e set
// as open_system_file() does.
bool read_number(const std::string& path, std::uint64_t* value, bool* found, run_error* e) {
    std::FILE* f = nullptr;
    *found = false;
    if (!open_system_file(path, &f, e)) return false;
    if (f == nullptr) return true;
    *found = std::fscanf(f, "%" SCNu64, value) == 1;
    std::fclose(f);
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets *room to the least room left under limit_file minus usage_file in
// the group's folder below root and in each of its ancestors up to root, or
// to unlimited. Returns false with *e set when a file cannot be opened for
// want of resources.
bool room_in_groups(const std::string& root, std::string group, const char* limit_file,
                    const char* usage_file, std::uint64_t* room, run_error* e) {
    // Inside a namespace the group's own path may not be visible; its
    // limits are then those of the root seen here.
    if (!is_directory(root + group)) group = "";
    *room = unlimited;
    for (;;) {
        const std::string dir = root + group;
        std::uint64_t limit = 0;
        std::uint64_t usage = 0;
        bool has_limit = false;
        bool has_usage = false;
        if (!read_number(dir + "/" + limit_file, &limit, &has_limit, e) ||
            !read_number(dir + "/" + usage_file, &usage, &has_usage, e))
            return false;
        if (has_limit && has_usage && limit < (std::uint64_t{1} << 62)) {  // larger: no limit
            const std::uint64_t left = usage < limit ? limit - usage : 0;
            if (left < *room) *room = left;
        }
        if (group.empty() || group == "/") break;
        const std::size_t slash = group.find_last_of('/');
        group = slash == std::string::npos ? "" : group.substr(0, slash);
    }
    return true;
}

}  // namespace

bool cgroup_memory_room(const std::string& proc_cgroup, const std::string& sys_cgroup,
                        std::uint64_t* room, run_error* e) {
    *room = unlimited;
    std::size_t start = 0;
    while (start < proc_cgroup.size()) {
        std::size_t end = proc_cgroup.find('\n', start);
        if (end == std::string::npos) end = proc_cgroup.size();
        const std::string line = proc_cgroup.substr(start, end - start);
        start = end + 1;
        // HIERARCHY-ID:CONTROLLERS:PATH
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        std::uint64_t here = unlimited;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // A tree of version 2 alone, or one beside version 1 trees.
            struct stat st;
            const std::string root = stat((sys_cgroup + "/cgroup.controllers").c_str(), &st) == 0
                                         ? sys_cgroup
                                         : sys_cgroup + "/unified";
            if (!room_in_groups(root, group, "memory.max", "memory.current", &here, e))
                return false;
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            if (!room_in_groups(sys_cgroup + "/memory", group, "memory.limit_in_bytes",
                                "memory.usage_in_bytes", &here, e))
                return false;
        }
        if (here < *room) *room = here;
    }
    return true;
}

#ifdef __EMSCRIPTEN__
bool available_memory(std::uint64_t* bytes, run_error* /*e*/) {
    // The heap ends at the break; the memory can grow from there to the maximum.
    const auto most = static_cast<std::uint64_t>(emscripten_get_heap_max());
    const auto used = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
    *bytes = most > used ? most - used : 0;
    return true;
}
#else
bool available_memory(std::uint64_t* bytes, run_error* e) {
    std::uint64_t available = unlimited;
    // Without /proc/meminfo, for whatever reason, the free pages stand in:
    // a smaller figure than the available memory, never a limit skipped.
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo) != nullptr) {
            std::uint64_t kib = 0;
            if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kib) == 1) {
                available = kib * 1024;
                break;
            }
        }
        std::fclose(meminfo);
    } else {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long page_size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0)
            available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < available)
        available = limit.rlim_cur;

    std::string groups;
    std::FILE* f = nullptr;
    if (!open_system_file("/proc/self/cgroup", &f, e)) return false;
    if (f != nullptr) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) groups.append(chunk, n);
        std::fclose(f);
    }
    std::uint64_t room = unlimited;
    if (!cgroup_memory_room(groups, "/sys/fs/cgroup", &room, e)) return false;
    *bytes = room < available ? room : available;
    return true;
}
#endif
