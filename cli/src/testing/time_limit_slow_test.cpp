// `--timeout 1` on the shapes of data whose alignment costs the most (rows
// that repeat, a shuffled table, columns reversed on a tall sheet), through
// the binary as a user runs it: each run ends soon after the limit, and one
// that met it says why on standard error and calls its result incomplete in
// text and JSON.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;

using Rows = std::vector<std::vector<double>>;

std::string column_name(std::size_t col) {
  std::string name;
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string workbook(const Rows& rows) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    fmt::format_to(std::back_inserter(xml), "<row r=\"{}\">", r + 1);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      fmt::format_to(std::back_inserter(xml), "<c r=\"{}{}\"><v>{}</v></c>", column_name(c), r + 1, rows[r][c]);
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return testing::XlsxWriter().sheet_xml("Data", std::move(xml)).build();
}

// A row of ten distinct numbers made from `id`.
std::vector<double> table_row(std::uint64_t id) {
  std::vector<double> row{static_cast<double>(id)};
  for (std::uint64_t col = 1; col < 10; ++col) {
    row.push_back(static_cast<double>((id * 2654435761ULL + col * 40503ULL) % 1000003ULL) / 100.0);
  }
  return row;
}

struct Shape {
  const char* name;
  std::function<std::pair<Rows, Rows>()> make;
};

std::pair<Rows, Rows> repeated_values() {
  std::mt19937_64 rng(7);
  Rows old_rows;
  for (int r = 0; r < 131072; ++r) old_rows.push_back({static_cast<double>(1 + rng() % 3)});
  Rows new_rows = old_rows;
  for (int k = 0; k < 40; ++k) new_rows[rng() % new_rows.size()][0] = 4 + k;
  return {old_rows, new_rows};
}

std::pair<Rows, Rows> shuffled_table() {
  Rows old_rows;
  for (std::uint64_t r = 0; r < 200000; ++r) old_rows.push_back(table_row(r + 1));
  Rows new_rows = old_rows;
  std::mt19937_64 rng(38);
  std::shuffle(new_rows.begin(), new_rows.end(), rng);
  for (int k = 0; k < 20; ++k) new_rows[rng() % new_rows.size()][5] = -1 - k;
  return {old_rows, new_rows};
}

std::pair<Rows, Rows> sorted_repeated_table() {
  Rows old_rows;
  for (std::uint64_t r = 0; r < 131072; ++r) old_rows.push_back(table_row(r / 256 + 1));
  Rows new_rows = old_rows;
  std::mt19937_64 rng(11);
  for (int k = 0; k < 20; ++k) new_rows[rng() % new_rows.size()][5] = -1 - k;
  return {old_rows, new_rows};
}

std::pair<Rows, Rows> alternating_rows() {
  Rows old_rows;
  for (std::uint64_t r = 0; r < 100000; ++r) old_rows.push_back(table_row(r % 2 + 1));
  return {old_rows, Rows(old_rows.begin() + 1, old_rows.end())};
}

std::pair<Rows, Rows> reversed_columns() {
  Rows old_rows, new_rows;
  for (std::uint64_t r = 0; r < 100000; ++r) {
    old_rows.push_back(table_row(r + 1));
    new_rows.emplace_back(old_rows.back().rbegin(), old_rows.back().rend());
  }
  return {old_rows, new_rows};
}

// Whether the report's "complete" field says false.
bool json_incomplete(const std::string& json) {
  const std::size_t at = json.find("\"complete\":");
  if (at == std::string::npos) return false;
  const std::size_t value = json.find_first_not_of(' ', at + 11);
  return value != std::string::npos && json.compare(value, 5, "false") == 0;
}

// The processors this process and the children it starts may run on.
double usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return CPU_COUNT(&set);
}

// Narrows this thread, and so the children it starts, to two of its
// processors while it lives: the bound below grows with the processors a
// child may use, and on a machine of many would let a run that ignores the
// limit pass.
class AtMostTwoProcessors {
 public:
  AtMostTwoProcessors() {
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &two), ++taken;
    }
    narrowed_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~AtMostTwoProcessors() {
    if (narrowed_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  AtMostTwoProcessors(const AtMostTwoProcessors&) = delete;
  AtMostTwoProcessors& operator=(const AtMostTwoProcessors&) = delete;

 private:
  cpu_set_t saved_{};
  bool narrowed_ = false;
};

TEST(TimeLimit, EveryCostlyShapeStopsSoonAfterTheLimitAndSaysItIsIncomplete) {
  const AtMostTwoProcessors narrowed;
  const Shape shapes[] = {
      {"repeated values", repeated_values},   {"shuffled table", shuffled_table},
      {"sorted repeated table", sorted_repeated_table}, {"alternating rows", alternating_rows},
      {"reversed columns", reversed_columns},
  };
  const fs::path dir = fs::path(::testing::TempDir());
  const std::string warning = "timeout after 1 seconds; diff aborted early; results may be incomplete";
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto [old_rows, new_rows] = shape.make();
    const fs::path old_path = dir / fmt::format("gridlark_time_limit_{}_old.xlsx", ::getpid());
    const fs::path new_path = dir / fmt::format("gridlark_time_limit_{}_new.xlsx", ::getpid());
    std::ofstream(old_path, std::ios::binary) << workbook(old_rows);
    std::ofstream(new_path, std::ios::binary) << workbook(new_rows);
    // What reading both files costs, which the limit counts too: a sheet
    // against itself is read and found equal at once.
    const RunResult same = run_gridlark({"diff", old_path.string(), old_path.string()});
    ASSERT_EQ(same.exit_code, 0) << same.err;
    for (const char* format : {"text", "json"}) {
      SCOPED_TRACE(format);
      // A report this long is streamed as JSON lines unless JSON is asked for.
      const RunResult run = run_gridlark(
          {"diff", old_path.string(), new_path.string(), "--format", format, "--force-json", "--timeout", "1"});
      // Counted in processor time, which the load of a shared machine does
      // not stretch as it stretches wall time: the reading, what the child
      // can do on every processor it may use until the limit, then at most
      // a second to stop (and as long again as the reading, for a loaded
      // machine, where every processor second does less).
      const double bound = same.cpu_seconds + usable_processors() * 1.0 + 1.0 + same.cpu_seconds;
      EXPECT_LE(run.cpu_seconds, bound) << "reading took " << same.cpu_seconds << " processor seconds";
      EXPECT_EQ(run.exit_code, 1) << run.err;
      // A run that met the limit warns and says it is incomplete; one that
      // ended first (the shape's alignment is quick now) says it is complete.
      const bool warned = run.err.find(warning) != std::string::npos;
      if (std::string(format) == "text") {
        EXPECT_EQ(run.out.find("Status: INCOMPLETE") != std::string::npos, warned) << run.out.substr(0, 2000);
      } else {
        EXPECT_EQ(json_incomplete(run.out), warned) << run.out.substr(0, 2000);
      }
    }
    fs::remove(old_path);
    fs::remove(new_path);
  }
}

}  // namespace
}  // namespace gridlark
