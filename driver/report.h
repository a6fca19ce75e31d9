// The report writer: the text of the report, written to its destination.
#ifndef LOSSLESS_JOIN_DRIVER_REPORT_H
#define LOSSLESS_JOIN_DRIVER_REPORT_H

#include <string>

#include "driver/driver.h"
#include "driver/input.h"

// Writes the report: the kept input, read again from its start, copied line
// by line, line ends enough to leave one empty line, and the verdict. A
// report path of "-" is standard output. On failure (returns false with *e
// set) an existing report is left as it was, but for a report streamed to a
// device, a pipe or an open descriptor.
bool write_report(const input_file& in, const std::string& input_path,
                  const std::string& report_path, bool verdict, run_error* e);

#endif
