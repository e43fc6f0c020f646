// `gridlark diff --progress` as a person sees it, on a pseudo-terminal and
// on a redirected standard error: the reading of both inputs is the first
// phase, shown from before OLD is opened and advancing as the sheets
// inflate, then the phases of the comparison.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/planted_workbooks.h"

extern char** environ;

namespace gridlark {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
  int exit_code = -1;
  std::string err;                     // what the terminal received
  std::chrono::milliseconds first{0};  // from the start to the first byte
};

// `gridlark args...` in `cwd` with standard error on a pseudo-terminal in
// raw mode (so that "\n" arrives as written) and standard output on a file.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const fs::path& cwd) {
  TerminalRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);

  const testing::GridlarkArgv argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (cwd / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv.argv()[0], &actions, nullptr, argv.argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << testing::gridlark_binary();
    ::close(master);
    return run;
  }
  // Read as the child writes, until its end closes the terminal (EIO).
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    if (run.err.empty()) {
      run.first = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// The bars drawn, each as "phase percent".
std::vector<std::string> bars_of(const std::string& terminal) {
  std::vector<std::string> bars;
  std::istringstream pieces(terminal);
  for (std::string piece; std::getline(pieces, piece, '\r');) {
    if (piece.empty()) continue;
    std::istringstream words(piece);
    std::string phase;
    std::string word;
    std::string last;
    words >> phase;
    while (words >> word) last = word;
    bars.push_back(phase + " " + last);
  }
  return bars;
}

float percent_of(const std::string& bar) { return std::stof(bar.substr(bar.find(' ') + 1)); }

class ProgressLines : public testing::ScratchDirTest {
 protected:
  // Sheets of several MiB each, so several pieces to inflate per input, and
  // a million cells, so that a `json` run switches to JSON lines.
  void write_pair() {
    const testing::PlantedPair pair = testing::plant_changes(100000);
    write("old.xlsx", testing::planted_workbook(pair.old_ids, {}));
    write("new.xlsx", testing::planted_workbook(pair.new_ids, pair.edited));
  }
};

// The switch to JSON lines is warned between the read and the comparison:
// the read's bar ends first, the comparison's starts on the next line.
TEST_F(ProgressLines, TerminalShowsTheReadFirstAndEndsWithOneNewline) {
  write_pair();
  const TerminalRun run =
      run_on_terminal({"diff", "old.xlsx", "new.xlsx", "--progress", "-f", "json"}, dir_);
  EXPECT_EQ(run.exit_code, 1);
  std::cout << "first progress byte after " << run.first.count() << " ms\n";
  const std::string warning =
      "\nWarning: estimated 1000000 cells; switching to JSONL output. Use --force-json to keep "
      "JSON.\n";
  const std::size_t warned = run.err.find(warning);
  ASSERT_NE(warned, std::string::npos) << run.err;
  const std::string read = run.err.substr(0, warned);
  const std::string compare = run.err.substr(warned + warning.size());
  EXPECT_EQ(read.find('\n'), std::string::npos) << read;
  // The comparison's bar: one line, redrawn in place, ended once.
  ASSERT_TRUE(compare.ends_with("%\n")) << compare;
  EXPECT_EQ(compare.find('\n'), compare.size() - 1) << compare;

  const std::vector<std::string> reads = bars_of(read);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads.front(), "read 0.0%");
  EXPECT_EQ(reads.back(), "read 100.0%");
  for (std::size_t k = 0; k < reads.size(); ++k) {
    EXPECT_TRUE(reads[k].starts_with("read ")) << reads[k];
    if (k > 0) {
      EXPECT_LE(percent_of(reads[k - 1]), percent_of(reads[k])) << reads[k];
    }
  }
  const std::vector<std::string> compares = bars_of(compare.substr(0, compare.size() - 1));
  ASSERT_FALSE(compares.empty());
  EXPECT_TRUE(compares.front().ends_with(" 0.0%")) << compares.front();
  EXPECT_FALSE(compares.front().starts_with("read ")) << compares.front();
  EXPECT_EQ(compares.back().substr(compares.back().find(' ')), " 100.0%");
}

// A redirected standard error has no time throttle: the read's plain lines
// come at 0%, after each rise of a quarter and at 100%, before any other.
TEST_F(ProgressLines, PlainLinesOfTheReadAdvance) {
  write_pair();
  const testing::RunResult run =
      testing::run_gridlark({"diff", "old.xlsx", "new.xlsx", "--progress", "-q"}, dir_);
  EXPECT_EQ(run.exit_code, 1);
  std::vector<std::string> reads;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Progress: read ")) reads.push_back(line);
  }
  ASSERT_GE(reads.size(), 3u) << run.err;
  EXPECT_TRUE(run.err.starts_with("Progress: read 0%\n")) << run.err;
  EXPECT_EQ(reads.back(), "Progress: read 100%");
  EXPECT_NE(run.err.find("Progress: read 100%\nProgress: parse 0%\n"), std::string::npos)
      << run.err;
}

// An input that fails to open ends the bar before the error line.
TEST_F(ProgressLines, AnOpeningErrorStartsALineOfItsOwn) {
  write("bad.xlsx", "not a workbook");
  const TerminalRun run = run_on_terminal({"diff", "bad.xlsx", "bad.xlsx", "--progress"}, dir_);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with(
      "\r          read [------------------------]    0.0%\nError: Failed to parse old"))
      << run.err;
}

}  // namespace
}  // namespace gridlark
