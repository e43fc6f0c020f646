// The JSON-lines road run in-process: standard output and standard error are
// redirected to files around each call, so the lines, the warnings and the
// exit code are checked together.
#include "cli/src/commands/diff/json_lines_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/diff/diff_error.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::XlsxWriter;

// `out` stays empty when standard output was sent to a target named by the test, since only the
// fixture's own file is read back.
struct Captured {
  std::expected<int, CliError> result = 0;
  std::string out;
  std::string err;
};

class JsonLinesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::path(::testing::TempDir()) /
           ("gridlark_jsonl_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left when it ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  WorkbookPackage open(const std::string& name, const XlsxWriter& writer) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is opened for reading below.
    std::ofstream(path, std::ios::binary) << writer.build();
    auto package = open_workbook_package(path.string(), "old");
    // An ASSERT macro returns without a value and can't be used in a function that returns one. A
    // failed open is therefore recorded here, and the test goes on with an empty package.
    EXPECT_TRUE(package.has_value());
    return package ? std::move(*package) : WorkbookPackage{};
  }

  // Runs the road with fd 1 on `stdout_target` (a file of ours when empty)
  // and fd 2 on a file of ours.
  Captured run(const WorkbookPackage& old_input, const WorkbookPackage& new_input, const DiffConfig& config,
               ProgressReporter* reporter = nullptr, const std::optional<std::string>& metrics = std::nullopt,
               const char* stdout_target = nullptr) {
    const fs::path out_path = dir_ / "stdout";
    const fs::path err_path = dir_ / "stderr";
    // Text still in stdio's buffers belongs to the real streams. Without these flushes it would
    // come out after the descriptors are switched and end up in the captured files.
    std::fflush(stdout);
    std::fflush(stderr);
    // These duplicates are the only way back to the real streams once descriptors 1 and 2 are
    // replaced.
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    const int out_fd = stdout_target != nullptr ? ::open(stdout_target, O_WRONLY)
                                                : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::close(out_fd);
    ::close(err_fd);

    Captured captured;
    captured.result = run_diff_streaming_jsonl(old_input, new_input, config, reporter, metrics);

    // Must run before the descriptors are restored; otherwise text the run left in stdio's buffers
    // would reach the real streams and be absent from the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    if (stdout_target == nullptr) captured.out = testing::read_file(out_path);
    captured.err = testing::read_file(err_path);
    return captured;
  }

  fs::path dir_;
};

// Splits at line feeds and parses each piece by itself, so a line that isn't valid JSON throws and
// fails the test. Empty output gives no lines; a tail without a line feed is recorded as a failure
// and not parsed.
std::vector<nlohmann::json> lines_of(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::size_t begin = 0;
  while (begin < out.size()) {
    const std::size_t end = out.find('\n', begin);
    if (end == std::string::npos) {
      ADD_FAILURE() << "output does not end with a line feed";
      break;
    }
    lines.push_back(nlohmann::json::parse(out.substr(begin, end - begin)));
    begin = end + 1;
  }
  return lines;
}

std::vector<std::string> kinds_of(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> kinds;
  for (const nlohmann::json& line : lines) kinds.push_back(line.at("kind").get<std::string>());
  return kinds;
}

// Operation lines refer to texts by their index in the header's `strings`, so `lines` must start
// with the header. A wrong index throws through `at` instead of reading out of range.
std::string text_of(const std::vector<nlohmann::json>& lines, const nlohmann::json& id) {
  return lines.at(0).at("strings").at(id.get<std::size_t>()).get<std::string>();
}

// Five rows of three distinct numbers; `a2` and `a4` replace the values of
// A2 and A4, so that an edit leaves its row similar enough to stay paired.
XlsxWriter book(double a2, double a4, const std::string& total_ref) {
  std::vector<testing::TestCell> cells;
  for (int row = 1; row <= 5; ++row) {
    // Other rows take their own number: book(20, 3, ...) fills column A with 1, 20, 3, 3, 5,
    // beside 101 to 105 in B and 201 to 205 in C.
    const double a = row == 2 ? a2 : row == 4 ? a4 : row;
    cells.push_back(num("A" + std::to_string(row), a));
    cells.push_back(num("B" + std::to_string(row), 100 + row));
    cells.push_back(num("C" + std::to_string(row), 200 + row));
  }
  return XlsxWriter().sheet("Data", cells).defined_name("Total", total_ref);
}

// Two equal workbooks pin the lower bound of the output: one header line, nothing on standard
// error and exit code 0.
TEST_F(JsonLinesRun, IdenticalWorkbooksWriteOnlyTheHeader) {
  const WorkbookPackage old_input = open("old.xlsx", book(2, 3, "Data!$A$1"));
  const WorkbookPackage new_input = open("new.xlsx", book(2, 3, "Data!$A$1"));
  const Captured run = this->run(old_input, new_input, DiffConfig::balanced());
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(*run.result, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<nlohmann::json> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("kind"), "Header");
  EXPECT_EQ(lines[0].at("version"), "1");
}

TEST_F(JsonLinesRun, GridLinesComeBeforeTheHeldNameLine) {
  const WorkbookPackage old_input = open("old.xlsx", book(2, 3, "Data!$A$1"));
  // Two things differ from the old book: A2 goes from 2 to 20, and the reference of Total moves
  // from A1 to B2. That makes one grid line and one name line, whose order is checked below.
  const WorkbookPackage new_input = open("new.xlsx", book(20, 3, "Data!$B$2"));
  ProgressReporter reporter(false, [](std::string_view) {});
  const Captured run = this->run(old_input, new_input, DiffConfig::balanced(), &reporter);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(*run.result, 1);
  EXPECT_EQ(run.err, "");
  const std::vector<nlohmann::json> lines = lines_of(run.out);
  ASSERT_EQ(kinds_of(lines), (std::vector<std::string>{"Header", "CellEdited", "NamedRangeChanged"}));
  EXPECT_EQ(lines[1].at("addr"), "A2");
  // The name line carries only indexes, so resolving them also shows that the header, written
  // earlier, already held both the name and its new reference.
  EXPECT_EQ(text_of(lines, lines[2].at("name")), "Total");
  EXPECT_EQ(text_of(lines, lines[2].at("new_ref")), "Data!$B$2");
}

TEST_F(JsonLinesRun, HeldOperationsCountAgainstTheOperationLimit) {
  const WorkbookPackage old_input = open("old.xlsx", book(2, 3, "Data!$A$1"));
  const WorkbookPackage new_input = open("new.xlsx", book(20, 30, "Data!$B$2"));
  DiffConfig config = DiffConfig::balanced();
  // The books differ in three places: A2 (2 to 20), A4 (3 to 30) and the reference of Total. With
  // a limit of one, only the first cell edit is written, and the held name operation is dropped as
  // well.
  config.max_ops = 1;
  const Captured run = this->run(old_input, new_input, config);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(*run.result, 1);
  EXPECT_EQ(kinds_of(lines_of(run.out)), (std::vector<std::string>{"Header", "CellEdited"}));
  // Only the limit's warning, printed after the output.
  EXPECT_EQ(run.err.rfind("Warning: ", 0), 0u) << run.err;
  // One line feed together with the prefix checked above means exactly one warning line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Bindings that failed their check are warned about; nothing reads the
// permissions, so an equal pair still exits 0.
TEST_F(JsonLinesRun, BindingWarningsAloneLeaveTheResultComplete) {
  WorkbookPackage old_input = open("old.xlsx", book(2, 3, "Data!$A$1"));
  WorkbookPackage new_input = open("new.xlsx", book(2, 3, "Data!$A$1"));
  new_input.data_mashup = DataMashup{};
  new_input.data_mashup->package_parts.main_section = "section Section1;";  // no queries to compare
  new_input.data_mashup->binding_status = PermissionBindingStatus::Invalid;

  const Captured run = this->run(old_input, new_input, DiffConfig::balanced());
  ASSERT_TRUE(run.result.has_value());
  // The run returns 1 when operations were counted or the summary is incomplete, so 0 here shows
  // that the warning changed neither.
  EXPECT_EQ(*run.result, 0);
  EXPECT_EQ(lines_of(run.out).size(), 1u);
  EXPECT_EQ(run.err.rfind("Warning: [CSIGHT_DM_009] ", 0), 0u) << run.err;

  // With a metrics path every line is still written, but the run fails
  // without printing the warning.
  const Captured refused = this->run(old_input, new_input, DiffConfig::balanced(), nullptr, "m.json");
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_EQ(refused.result.error().display(),
            "--metrics-json requires gridlark to be built with --features perf-metrics");
  // The metrics refusal comes after the final flush, so the output must equal that of the
  // successful run byte for byte.
  EXPECT_EQ(refused.out, run.out);
  EXPECT_EQ(refused.err, "");
}

// /dev/full fails every write with ENOSPC: a small stream fails when the
// sink is finished, a large one while the grid diff is still writing.
TEST_F(JsonLinesRun, UnwritableOutputIsAStreamingFailure) {
  std::vector<testing::TestCell> many_old;
  std::vector<testing::TestCell> many_new;
  // Each row changes its sign, so all 400 cells differ and the diff has far more to write than the
  // single edit of the small case.
  for (int row = 1; row <= 400; ++row) {
    many_old.push_back(num("A" + std::to_string(row), row));
    many_new.push_back(num("A" + std::to_string(row), -row));
  }
  struct Case {
    const char* name;
    XlsxWriter old_book;
    XlsxWriter new_book;
  };
  const Case cases[] = {
      {"small", book(2, 3, "Data!$A$1"), book(20, 3, "Data!$A$1")},
      {"large", XlsxWriter().sheet("Data", many_old), XlsxWriter().sheet("Data", many_new)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkbookPackage old_input = open("old.xlsx", c.old_book);
    const WorkbookPackage new_input = open("new.xlsx", c.new_book);
    // With a target given, `captured.out` is empty, so this test can judge the run only by its
    // error and standard error.
    const Captured run = this->run(old_input, new_input, DiffConfig::balanced(), nullptr, std::nullopt, "/dev/full");
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().links().front().text, "Streaming diff failed");
    // The kind tells where the write failed. An error from the run's own last flush would carry an
    // OutputError without the "Streaming diff failed" context, so this shows that the sink
    // reported it.
    EXPECT_TRUE(run.result.error().any_cause<DiffError>(
        [](const DiffError& e) { return e.kind() == DiffError::Kind::SinkError; }));
    EXPECT_NE(run.result.error().display().find("No space left on device"), std::string::npos)
        << run.result.error().display();
    EXPECT_EQ(run.err, "");
  }
}

// A string table too large for one written piece goes out behind the diff:
// the header is still whole and first, whether the lines after it follow or
// the diff fails, and a device that refuses it fails the run as any write.
TEST_F(JsonLinesRun, LargeStringTableBehindTheDiff) {
  std::vector<testing::TestCell> old_cells;
  std::vector<testing::TestCell> new_cells;
  constexpr int kRows = 3000;
  for (int row = 1; row <= kRows; ++row) {
    const std::string ref = "A" + std::to_string(row);
    old_cells.push_back(testing::shared(ref, "text " + std::to_string(row)));
    // Only row 7 differs: a text in the old book and the number 7 in the new one. A single edit is
    // expected, and its `from` side must resolve to "text 7".
    new_cells.push_back(row == 7 ? num(ref, 7) : testing::shared(ref, "text " + std::to_string(row)));
  }
  const WorkbookPackage old_input = open("old.xlsx", XlsxWriter().sheet("Data", old_cells));
  const WorkbookPackage new_input = open("new.xlsx", XlsxWriter().sheet("Data", new_cells));

  const Captured run = this->run(old_input, new_input, DiffConfig::balanced());
  ASSERT_TRUE(run.result.has_value());
  std::vector<nlohmann::json> lines = lines_of(run.out);
  ASSERT_EQ(kinds_of(lines), (std::vector<std::string>{"Header", "CellEdited"}));
  // The 3000 cell texts are all distinct, and the table must hold at least one string besides
  // them.
  EXPECT_GT(lines[0].at("strings").size(), std::size_t{kRows});
  EXPECT_EQ(text_of(lines, lines[1].at("from").at("value").at("Text")), "text 7");

  DiffConfig refusing = DiffConfig::balanced();
  // 3000 rows are far over an alignment limit of 10, and ReturnError turns that into a failed diff
  // instead of a warning.
  refusing.max_align_rows = 10;
  refusing.on_limit_exceeded = LimitBehavior::ReturnError;
  const Captured failed = this->run(old_input, new_input, refusing);
  ASSERT_FALSE(failed.result.has_value());
  EXPECT_EQ(failed.result.error().links().front().text, "Streaming diff failed");
  lines = lines_of(failed.out);
  // The sink is finished even when the diff fails, which is why the header line is complete here
  // and can be parsed with its full table.
  ASSERT_EQ(kinds_of(lines), (std::vector<std::string>{"Header"}));
  EXPECT_GT(lines[0].at("strings").size(), std::size_t{kRows});

  // The same books that succeeded above now go to a full device, so the failure can come only from
  // writing.
  const Captured full = this->run(old_input, new_input, DiffConfig::balanced(), nullptr, std::nullopt, "/dev/full");
  ASSERT_FALSE(full.result.has_value());
  EXPECT_NE(full.result.error().display().find("No space left on device"), std::string::npos)
      << full.result.error().display();
}

}  // namespace
}  // namespace gridlark
