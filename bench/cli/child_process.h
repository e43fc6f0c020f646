// Running a program as a child process for the CLI benchmarks: its wall time,
// CPU time and peak resident memory (its own, watched while it runs), with
// standard output and error captured to files (or standard output thrown
// away, for `unzip -p`).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/testing/child_peak.h"

extern char** environ;

namespace gridlark::bench {

// The gridlark binary beside the benchmark (../cli/gridlark) or the one the
// environment variable GRIDLARK_BINARY names.
inline std::string gridlark_binary() {
  if (const char* given = std::getenv("GRIDLARK_BINARY"); given != nullptr) return given;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "gridlark").string();
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  double peak_mib = 0;
  double cpu_seconds = 0;  // user + system, all threads: a busy machine stretches wall time only
  std::string out;
  std::string err;
};

enum class ChildOutput { Captured, Discarded };

// Runs `argv` (argv[0] a path, or a name looked up in PATH) with its output
// in `scratch`/stdout and `scratch`/stderr.
inline ChildRun run_child(std::vector<std::string> argv_text, const std::filesystem::path& scratch,
                          ChildOutput output = ChildOutput::Captured) {
  const std::filesystem::path out_path = scratch / "stdout";
  const std::filesystem::path err_path = scratch / "stderr";
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output == ChildOutput::Captured ? out_path.c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  ChildRun run;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "cannot start " + argv_text[0];
    return run;
  }
  int status = 0;
  rusage usage{};
  const long peak_kib = testing::wait_watching_peak(pid, status, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_mib = static_cast<double>(peak_kib) / 1024.0;
  const auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (output == ChildOutput::Captured) run.out = read_all(out_path);
  run.err = read_all(err_path);
  return run;
}

inline ChildRun run_gridlark(std::vector<std::string> args, const std::filesystem::path& scratch) {
  args.insert(args.begin(), gridlark_binary());
  return run_child(std::move(args), scratch);
}

inline std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

}  // namespace gridlark::bench
