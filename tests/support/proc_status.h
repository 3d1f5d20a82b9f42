// Memory figures of a running process as the kernel reports them in /proc/<pid>/status, for the
// tests and benchmarks that measure what a case or a process holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace quip::test {

// A field of /proc/<pid>/status in kB ("VmRSS:   123456 kB"), of this process when `pid` is 0;
// 0 when the process has gone or has no such field.
double status_kb(int pid, std::string_view field);

// Resident memory of this process (VmRSS), in bytes.
size_t resident_bytes();

}  // namespace quip::test
