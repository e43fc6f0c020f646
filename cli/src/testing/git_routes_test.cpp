// The README's ways of using gridlark from git, run as written in a
// throwaway repository whose history changes one workbook, deletes one and
// adds one: `git difftool -x` and the diff driver of `git diff` and
// `git log -p`. Skipped where git is not installed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::XlsxWriter;

struct ShellRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The README's indented example lines that contain `marker`, unindented.
std::vector<std::string> readme_lines(const std::string& marker) {
  std::ifstream readme(testing::source_dir() / "README.md");
  std::vector<std::string> found;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("    ") && line.find(marker) != std::string::npos)
      found.push_back(line.substr(4));
  }
  return found;
}

class GitRoutes : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    repo_ = dir_ / "repo";
    fs::create_directories(repo_);
  }

  // `script` run by sh in the repository, with the built gridlark first on
  // PATH and a home of the test's own, so that no setting of the machine's
  // user applies.
  ShellRun sh(const std::string& script) {
    const fs::path file = dir_ / "script.sh";
    std::ofstream(file) << "set -e\n"
                        << "export PATH='" << testing::gridlark_binary().parent_path().string()
                        << "':\"$PATH\"\n"
                        << "export HOME='" << dir_.string()
                        << "' GIT_CONFIG_NOSYSTEM=1 GIT_PAGER=cat\n"
                        << "cd '" << repo_.string() << "'\n"
                        << script << "\n";
    const std::string command = "sh '" + file.string() + "' >'" + (dir_ / "out").string() +
                                "' 2>'" + (dir_ / "err").string() + "' </dev/null";
    const int status = std::system(command.c_str());
    ShellRun run;
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = testing::read_file(dir_ / "out");
    run.err = testing::read_file(dir_ / "err");
    return run;
  }

  void put(const std::string& name, const XlsxWriter& book) {
    std::ofstream(repo_ / name, std::ios::binary) << book.build();
  }

  // Two commits: kept.xlsx changes a cell, gone.xlsx is deleted, fresh.xlsx
  // is added.
  void make_history() {
    ASSERT_EQ(sh("git init -q . && git config user.name T && git config user.email t@example.com")
                  .exit_code,
              0);
    put("kept.xlsx", XlsxWriter().sheet("Kept", {num("A1", 1)}));
    put("gone.xlsx", XlsxWriter().sheet("Gone", {num("A1", 2)}));
    ASSERT_EQ(sh("git add -A && git commit -qm first").exit_code, 0);
    put("kept.xlsx", XlsxWriter().sheet("Kept", {num("A1", 10)}));
    fs::remove(repo_ / "gone.xlsx");
    put("fresh.xlsx", XlsxWriter().sheet("Fresh", {num("A1", 3)}));
    ASSERT_EQ(sh("git add -A && git commit -qm second").exit_code, 0);
  }

  fs::path repo_;
};

// Each file's report is there, and no error line.
void expect_three_reports(const ShellRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("fatal"), std::string::npos) << run.err;
  for (const char* shown :
       {"Cell A1: 1 \xE2\x86\x92 10", "Sheet \"Fresh\": ADDED", "Sheet \"Gone\": REMOVED"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << " in\n" << run.out;
  }
}

TEST_F(GitRoutes, DifftoolOverARangeThatAddsChangesAndDeletes) {
  make_history();
  const std::vector<std::string> lines = readme_lines("git difftool -y -x \"gridlark diff\"");
  ASSERT_FALSE(lines.empty());
  expect_three_reports(sh("git difftool -y -x \"gridlark diff\" HEAD~1 HEAD"));
}

TEST_F(GitRoutes, DiffDriverLinesOfTheReadme) {
  make_history();
  const std::vector<std::string> attributes = readme_lines("diff=gridlark");
  const std::vector<std::string> config = readme_lines("git config diff.gridlark.command");
  ASSERT_FALSE(attributes.empty());
  ASSERT_EQ(config.size(), 1u);
  std::ofstream attributes_file(repo_ / ".gitattributes");
  for (const std::string& line : attributes) attributes_file << line << "\n";
  attributes_file.close();
  ASSERT_EQ(sh(config[0]).exit_code, 0);

  expect_three_reports(sh("git log -p --ext-diff -1"));
  expect_three_reports(sh("git diff HEAD~1 HEAD"));

  // An unreadable workbook still stops git, with gridlark's error shown.
  std::ofstream(repo_ / "kept.xlsx") << "not a workbook";
  const ShellRun broken = sh("git diff");
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_NE(broken.err.find("Error: Failed to parse new workbook: kept.xlsx"), std::string::npos)
      << broken.err;
}

}  // namespace
}  // namespace gridlark
