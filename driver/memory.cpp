// How much memory the system can give this process: what the kernel reports
// as available, bounded by the process's address-space limit and by the room
// left under the memory limits of its control groups (version 2's
// memory.max and memory.current, version 1's memory.limit_in_bytes and
// memory.usage_in_bytes), at every level from its own group up to the root.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver_internal.h"

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

// The number at the start of the file at path; false when there is none
// ("max" included).
bool read_number(const std::string& path, std::uint64_t* value) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return false;
    const bool ok = std::fscanf(f, "%" SCNu64, value) == 1;
    std::fclose(f);
    return ok;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The least room left under limit_file minus usage_file in dir and each of
// its ancestors down to root (a directory), or unlimited.
std::uint64_t room_in_groups(const std::string& root, std::string group, const char* limit_file,
                             const char* usage_file) {
    // Inside a namespace the group's own path may not be visible; its
    // limits are then those of the root seen here.
    if (!is_directory(root + group)) group = "";
    std::uint64_t room = unlimited;
    for (;;) {
        const std::string dir = root + group;
        std::uint64_t limit = 0;
        std::uint64_t usage = 0;
        if (read_number(dir + "/" + limit_file, &limit) &&
            read_number(dir + "/" + usage_file, &usage) &&
            limit < (std::uint64_t{1} << 62)) {  // larger values mean no limit
            const std::uint64_t left = usage < limit ? limit - usage : 0;
            if (left < room) room = left;
        }
        if (group.empty() || group == "/") break;
        const std::size_t slash = group.find_last_of('/');
        group = slash == std::string::npos ? "" : group.substr(0, slash);
    }
    return room;
}

}  // namespace

std::uint64_t cgroup_memory_room(const std::string& proc_cgroup, const std::string& sys_cgroup) {
    std::uint64_t room = unlimited;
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
            here = room_in_groups(root, group, "memory.max", "memory.current");
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            here = room_in_groups(sys_cgroup + "/memory", group, "memory.limit_in_bytes",
                                  "memory.usage_in_bytes");
        }
        if (here < room) room = here;
    }
    return room;
}

std::uint64_t available_memory() {
    std::uint64_t available = unlimited;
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
    if (std::FILE* f = std::fopen("/proc/self/cgroup", "re")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) groups.append(chunk, n);
        std::fclose(f);
    }
    const std::uint64_t room = cgroup_memory_room(groups, "/sys/fs/cgroup");
    return room < available ? room : available;
}
