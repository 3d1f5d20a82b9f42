/*
 * Scans a process's status text line by line for one named field and takes the number after its
 * colon.
 */
#include "support/proc_status.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace quip::test {

double status_kb(int pid, std::string_view field) {
  std::ifstream in(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The colon check keeps a shorter name from matching: "VmR" fails on "VmRSS:".
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      return std::atof(line.c_str() + field.size() + 1);
    }
  }
  return 0;
}

size_t resident_bytes() { return static_cast<size_t>(status_kb(0, "VmRSS")) * 1024; }

}  // namespace quip::test
