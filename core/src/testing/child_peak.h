// The peak resident memory of a running child process, for tests and
// benchmarks that bound it. The rusage figure does not serve: a spawned
// child's maxrss starts from the parent's own peak, so a large test or
// benchmark process would be measured instead of its child.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace gridlark::testing {

// The VmHWM line of /proc/{pid}/status in KiB, or 0.
inline long resident_peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Waits for `pid` like wait4, looking at its peak every millisecond while it
// runs; gives the largest peak seen (0 when it ended before a look).
inline long wait_watching_peak(pid_t pid, int& status, rusage* usage) {
  long peak = 0;
  while (true) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, usage);
    if (done == pid || (done == -1 && errno != EINTR)) return peak;
    if (done == 0) {
      peak = std::max(peak, resident_peak_kib(pid));
      ::usleep(1000);
    }
  }
}

}  // namespace gridlark::testing
