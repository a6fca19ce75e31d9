// The memory the system can give this process: the reading of the system's
// and the control groups' figures that the run's memory check uses.
#ifndef LOSSLESS_JOIN_DRIVER_MEMORY_H
#define LOSSLESS_JOIN_DRIVER_MEMORY_H

#include <cstdint>
#include <string>

#include "driver/driver.h"

// Sets *bytes to the memory the system can give this process now, or to the
// maximum value when it cannot tell. Returns false with *e set when a file
// that tells it exists but cannot be opened for want of descriptors or
// memory.
bool available_memory(std::uint64_t* bytes, run_error* e);

// Sets *room to the least room left under the memory limits of the control
// groups that proc_cgroup (the text of /proc/self/cgroup) names, read from
// the tree mounted at sys_cgroup (normally /sys/fs/cgroup), or to the maximum
// value when no limit applies. Returns false with *e set as
// available_memory() does.
bool cgroup_memory_room(const std::string& proc_cgroup, const std::string& sys_cgroup,
                        std::uint64_t* room, run_error* e);

#endif
