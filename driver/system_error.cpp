// The error of a failed system call; see system_error.h.
#include "driver/system_error.h"

#include <cstring>

run_error system_error(const std::string& where, const char* call, int error) {
    return {where, std::string(call) + ": " + std::strerror(error)};
}
