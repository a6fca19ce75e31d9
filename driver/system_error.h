// The error of a failed system call, as every part of the driver words it.
#ifndef LOSSLESS_JOIN_DRIVER_SYSTEM_ERROR_H
#define LOSSLESS_JOIN_DRIVER_SYSTEM_ERROR_H

#include <string>

#include "driver/driver.h"

// The error of a system call that failed with errno error while working on
// where: "CALL: REASON", as in "out.report: fsync: Input/output error".
run_error system_error(const std::string& where, const char* call, int error);

#endif
