// Runs a program as this process's only child, waits for it and writes the
// child's peak resident size in KiB and the processor time it used in
// microseconds (user and system), for the tests that bound them:
//   child_peak_probe FIGURES_FILE PROGRAM ARGS...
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
    std::fputs("usage: child_peak_probe FIGURES_FILE PROGRAM ARGS...\n", stderr);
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
  const long long cpu_us = (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  std::FILE* figures = std::fopen(argv[1], "w");
  const bool written = figures != nullptr && std::fprintf(figures, "%ld %lld\n", usage.ru_maxrss, cpu_us) > 0;
  if (figures == nullptr || std::fclose(figures) != 0 || !written) {
    std::perror("child_peak_probe: figures file");
    return 125;
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
