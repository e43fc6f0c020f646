// `gridlark diff --format jsonl` against the time it takes just to inflate
// its two inputs (`unzip -p` of both to /dev/null), on generated planted
// pairs of 10 columns of numbers: 20 edited cells, 10 inserted and 10 deleted
// rows and one 50-row block moved down. Each repetition runs both, one after
// the other, and checks the diff's exact operations; the counter "ratio" is
// diff time over inflate time, whose median over the repetitions is the
// figure that matters. `gridlark info` of a 1048576 x 10 sheet is held to
// its own inflate time the same way.
//
// Needs `unzip` on PATH; the binary is found as the other CLI benchmarks
// find it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/cli/child_process.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using bench::ChildRun;
using bench::count_of;

constexpr std::uint32_t kCols = 10;
constexpr std::uint32_t kEdits = 20;
constexpr std::uint32_t kInserted = 10;
constexpr std::uint32_t kDeleted = 10;
constexpr std::uint32_t kMovedRows = 50;

using Row = std::vector<double>;

std::string sheet_xml(const std::vector<Row>& rows) {
  std::string xml = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:J{}\"/>"
      "<sheetData>",
      rows.size());
  xml.reserve(rows.size() * kCols * 30);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    fmt::format_to(std::back_inserter(xml), "<row r=\"{}\">", r + 1);
    for (std::uint32_t c = 0; c < kCols; ++c) {
      fmt::format_to(std::back_inserter(xml), "<c r=\"{}{}\"><v>{}</v></c>", static_cast<char>('A' + c), r + 1,
                     rows[r][c]);
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

void write_workbook(const fs::path& path, const std::vector<Row>& rows) {
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string zip =
      testing::ZipWriter()
          .add("[Content_Types].xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
               "PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>")
          .add("xl/workbook.xml",
               fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook "
                           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"{}\">"
                           "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                           rel_ns))
          .add("xl/_rels/workbook.xml.rels",
               fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                           "Id=\"rId1\" Type=\"{}/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>",
                           rel_ns))
          .add("xl/worksheets/sheet1.xml", sheet_xml(rows))
          .finish();
  std::ofstream(path, std::ios::binary) << zip;
}

// Distinct rows, so that every row aligns; the planted edits are spread
// evenly and stay clear of each other.
void write_planted_pair(std::uint32_t nrows, const fs::path& old_path, const fs::path& new_path) {
  std::vector<Row> old_rows(nrows, Row(kCols));
  for (std::uint32_t r = 0; r < nrows; ++r) {
    for (std::uint32_t c = 0; c < kCols; ++c) old_rows[r][c] = (r * kCols + c) * 1.25 + 0.5;
  }
  std::vector<Row> new_rows = old_rows;
  for (std::uint32_t k = 0; k < kEdits; ++k) new_rows[k * nrows / kEdits + 3][k % kCols] += 1000;
  for (std::uint32_t k = kDeleted; k-- > 0;) new_rows.erase(new_rows.begin() + k * nrows / kDeleted + 11);
  for (std::uint32_t k = 0; k < kInserted; ++k) {
    Row inserted(kCols);
    for (std::uint32_t c = 0; c < kCols; ++c) inserted[c] = -1.0 - k * 10.0 - c;
    new_rows.insert(new_rows.begin() + k * nrows / kInserted + 17, inserted);
  }
  const std::uint32_t from = nrows / 3;
  std::vector<Row> block(new_rows.begin() + from, new_rows.begin() + from + kMovedRows);
  new_rows.erase(new_rows.begin() + from, new_rows.begin() + from + kMovedRows);
  new_rows.insert(new_rows.begin() + 2 * nrows / 3, block.begin(), block.end());
  write_workbook(old_path, old_rows);
  write_workbook(new_path, new_rows);
}

const fs::path& scratch_dir() {
  static const fs::path dir = [] {
    const fs::path path = fs::temp_directory_path() / fmt::format("gridlark_inflate_bench_{}", ::getpid());
    fs::create_directories(path);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("gridlark_inflate_bench_{}", ::getpid())); });
    return path;
  }();
  return dir;
}

struct Pair {
  fs::path old_path;
  fs::path new_path;
};

const Pair& planted_pair(std::uint32_t nrows) {
  static std::map<std::uint32_t, Pair> made;
  auto found = made.find(nrows);
  if (found == made.end()) {
    Pair pair{scratch_dir() / fmt::format("old_{}.xlsx", nrows), scratch_dir() / fmt::format("new_{}.xlsx", nrows)};
    write_planted_pair(nrows, pair.old_path, pair.new_path);
    found = made.emplace(nrows, pair).first;
  }
  return found->second;
}

// Seconds of `unzip -p` over each file, one after the other; negative when
// unzip could not run.
double inflate_seconds(const std::vector<fs::path>& files) {
  double seconds = 0;
  for (const fs::path& file : files) {
    const ChildRun run = bench::run_child({"unzip", "-p", file.string()}, scratch_dir(), bench::ChildOutput::Discarded);
    if (run.exit_code != 0) return -1;
    seconds += run.seconds;
  }
  return seconds;
}

std::string planted_mismatch(const std::string& out) {
  const std::size_t edits = count_of(out, "{\"kind\":\"CellEdited\"");
  const std::size_t added = count_of(out, "{\"kind\":\"RowAdded\"");
  const std::size_t removed = count_of(out, "{\"kind\":\"RowRemoved\"");
  const std::size_t moved = count_of(out, "{\"kind\":\"BlockMovedRows\"");
  const std::size_t lines = count_of(out, "\n");
  if (edits == kEdits && added == kInserted && removed == kDeleted && moved == 1 &&
      lines == 1 + kEdits + kInserted + kDeleted + 1) {
    return "";
  }
  return fmt::format("{} lines: {} CellEdited, {} RowAdded, {} RowRemoved, {} BlockMovedRows", lines, edits, added,
                     removed, moved);
}

void BM_DiffOverInflate(benchmark::State& state) {
  const Pair& pair = planted_pair(static_cast<std::uint32_t>(state.range(0)));
  ChildRun diff;
  double inflate = 0;
  for (auto _ : state) {
    inflate = inflate_seconds({pair.old_path, pair.new_path});
    if (inflate < 0) {
      state.SkipWithError("unzip -p failed (is unzip installed?)");
      return;
    }
    diff = bench::run_gridlark({"diff", "--format", "jsonl", pair.old_path.string(), pair.new_path.string()},
                               scratch_dir());
    state.SetIterationTime(diff.seconds);
    if (diff.exit_code != 1) {
      state.SkipWithError(fmt::format("exit {}: {}", diff.exit_code, diff.err).c_str());
      return;
    }
    if (const std::string mismatch = planted_mismatch(diff.out); !mismatch.empty()) {
      state.SkipWithError(mismatch.c_str());
      return;
    }
  }
  state.counters["inflate_s"] = inflate;
  state.counters["ratio"] = diff.seconds / inflate;
  state.counters["cpu_s"] = diff.cpu_seconds;
  state.counters["peak_MiB"] = diff.peak_mib;
}

void BM_InfoOverInflate(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  static const fs::path path = [nrows] {
    const fs::path file = scratch_dir() / fmt::format("info_{}.xlsx", nrows);
    std::vector<Row> rows(nrows, Row(kCols));
    for (std::uint32_t r = 0; r < nrows; ++r) {
      for (std::uint32_t c = 0; c < kCols; ++c) rows[r][c] = r * kCols + c;
    }
    write_workbook(file, rows);
    return file;
  }();
  ChildRun info;
  double inflate = 0;
  for (auto _ : state) {
    inflate = inflate_seconds({path});
    if (inflate < 0) {
      state.SkipWithError("unzip -p failed (is unzip installed?)");
      return;
    }
    info = bench::run_gridlark({"info", path.string()}, scratch_dir());
    state.SetIterationTime(info.seconds);
    if (info.exit_code != 0) {
      state.SkipWithError(fmt::format("exit {}: {}", info.exit_code, info.err).c_str());
      return;
    }
  }
  state.counters["inflate_s"] = inflate;
  state.counters["ratio"] = info.seconds / inflate;
  state.counters["peak_MiB"] = info.peak_mib;
}

// One run per repetition (the inputs are generated once); the median of five
// is the figure to read.
BENCHMARK(BM_DiffOverInflate)
    ->Arg(100000)
    ->Arg(500000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoOverInflate)
    ->Arg(1048576)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
