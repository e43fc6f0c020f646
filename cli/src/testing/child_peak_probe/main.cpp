// Runs a program as this process's only child, waits for it and writes the
// child's peak resident size in KiB to a file, for the tests that bound it:
//   child_peak_probe PEAK_FILE PROGRAM ARGS...
// Exits as the child did, with its code or by its signal.
//
// The kernel's figure for a child starts from the memory of the process it
// was made from, so a large test process cannot read its own child's peak
// from wait4; forked from this small process the child's figure is its own,
// and exact however late it is reached. Watching /proc while the child runs
// misses a peak reached in the last moments before it exits whenever the
// watcher is not scheduled then, as on a loaded machine.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: child_peak_probe PEAK_FILE PROGRAM ARGS...\n", stderr);
    return 125;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("child_peak_probe: fork");
    return 125;
  }
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    std::perror("child_peak_probe: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) != pid) {
    if (errno != EINTR) {
      std::perror("child_peak_probe: wait4");
      return 125;
    }
  }
  std::FILE* peak = std::fopen(argv[1], "w");
  const bool written = peak != nullptr && std::fprintf(peak, "%ld\n", usage.ru_maxrss) > 0;
  if (peak == nullptr || std::fclose(peak) != 0 || !written) {
    std::perror("child_peak_probe: peak file");
    return 125;
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
