// Runs the built `gridlark` binary as a child process and captures what it
// wrote, for the end-to-end tests.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>


extern char** environ;

namespace gridlark::testing {

struct RunResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
  // The child's own peak resident size in KiB and the processor time it used
  // (user and system, all its threads), as child_peak_probe measured them (0
  // when it could not). Unlike wall time, the processor time does not grow
  // with the load of the machine.
  long peak_kib = 0;
  double cpu_seconds = 0;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The `gridlark` built beside the running test binary. Found at run time, not
// compiled in, so the test objects are the same in every checkout.
inline std::filesystem::path gridlark_binary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "gridlark";
}

// The probe that runs `gridlark` and measures it, built beside it.
inline std::filesystem::path child_peak_probe_binary() { return gridlark_binary().parent_path() / "child_peak_probe"; }

// `gridlark args...` as a spawn's argument vector, run by `runner` (a
// program and its first arguments) when one is given.
class GridlarkArgv {
 public:
  explicit GridlarkArgv(const std::vector<std::string>& args, std::vector<std::string> runner = {})
      : text_(std::move(runner)) {
    text_.push_back(gridlark_binary().string());
    text_.insert(text_.end(), args.begin(), args.end());
    for (std::string& arg : text_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> argv_;
};

enum class StdoutTarget { File, ClosedPipe, FullDevice };

// Runs `gridlark args...` in `cwd` with standard input closed off. With
// `ClosedPipe` standard output is a pipe nobody reads, with `FullDevice` it
// is /dev/full, where every write fails (`out` stays empty for both).
inline RunResult run_gridlark(const std::vector<std::string>& args,
                              const std::filesystem::path& cwd = std::filesystem::temp_directory_path(),
                              StdoutTarget target = StdoutTarget::File) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("gridlark_run_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path out_path = dir / "stdout";
  const std::filesystem::path err_path = dir / "stderr";
  const std::filesystem::path figures_path = dir / "figures";
  std::filesystem::remove(figures_path);

  const GridlarkArgv argv(args, {child_peak_probe_binary().string(), figures_path.string()});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipe_fds[2] = {-1, -1};
  if (target == StdoutTarget::ClosedPipe) {
    if (::pipe(pipe_fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    ::close(pipe_fds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  } else if (target == StdoutTarget::FullDevice) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // The child starts with SIGPIPE at its default, whatever this process did.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  RunResult result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv.argv()[0], &actions, &attr, argv.argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pipe_fds[1] != -1) ::close(pipe_fds[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << child_peak_probe_binary();
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  long long cpu_us = 0;
  if (!(std::ifstream(figures_path) >> result.peak_kib >> cpu_us)) ADD_FAILURE() << "no figures from " << child_peak_probe_binary();
  result.cpu_seconds = static_cast<double>(cpu_us) / 1e6;
  if (target == StdoutTarget::File) result.out = read_file(out_path);
  result.err = read_file(err_path);
  // A report can be hundreds of megabytes: left behind, runs fill the disk.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

}  // namespace gridlark::testing
