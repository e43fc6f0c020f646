// `gridlark diff --format jsonl` as a user runs it: a child process on two
// generated workbooks of 1000000 rows x 10 columns with 100 planted cell
// edits, its wall time and peak resident memory, beside `gridlark info` on
// each file (which costs the opening alone). The argument splits the rows
// over that many sheets: one sheet of a million rows is the real case, five
// sheets of 200000 rows hold the same ten million cells in parts that stay
// under the opener's 100 MiB per-part limit.
//
// The binary is found beside this one (../cli/gridlark) or through the
// environment variable GRIDLARK_BINARY. Each run checks its own answer: exit
// code 1 and exactly a header plus one CellEdited line per planted edit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench/cli/child_process.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using bench::ChildRun;
using bench::count_of;
using bench::run_gridlark;

// Rows over all sheets together, not per sheet. The sheet counts passed as arguments must divide
// it evenly, and so must kEdits, for the planted rows to be evenly spaced.
constexpr std::uint32_t kRows = 1000000;
constexpr std::uint32_t kCols = 10;
constexpr std::uint32_t kEdits = 100;

// CRC-32 in its reflected form, as ZIP requires, one table lookup per byte. The table is built on
// the first call and then shared. Empty input gives 0, since the starting value and the final
// inversion cancel out.
std::uint32_t crc32_of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Eight steps carry one byte value through the polynomial division, so the main loop can
      // take a whole byte at a time.
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A ZIP archive of stored entries written straight to a file; every part
// here is below 4 GiB, so no ZIP64 records are needed.
class StoredZip {
 public:
  explicit StoredZip(const fs::path& path) : out_(path, std::ios::binary) {}

  // Writes the local header and data at once but only collects the matching central directory
  // record in central_, which finish() appends later. Data and offsets must fit in 32 bits and the
  // name length in 16, because the casts would silently truncate them.
  void add(const std::string& name, std::string_view data) {
    const std::uint32_t crc = crc32_of(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    // Taken before anything of this entry is written: the central record has to point at the start
    // of the local header, not at the data.
    const auto offset = static_cast<std::uint32_t>(out_.tellp());
    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0);  // flags
    put16(header, 0);  // stored
    put16(header, 0);  // time
    put16(header, 0x21);  // date: 1980-01-01
    put32(header, crc);
    // Compressed and uncompressed size are the same number because stored entries are not
    // compressed.
    put32(header, size);
    put32(header, size);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    out_ << header;
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));

    // The central record repeats the CRC, sizes and name of the local header, and readers expect
    // the two to agree.
    put32(central_, 0x02014b50);
    put16(central_, 20);
    put16(central_, 20);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0x21);
    put32(central_, crc);
    put32(central_, size);
    put32(central_, size);
    put16(central_, static_cast<std::uint16_t>(name.size()));
    put16(central_, 0);
    // Comment length, disk number, then internal and external attributes, all zero.
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put32(central_, 0);
    put32(central_, offset);
    central_ += name;
    ++entries_;
  }

  // Must be called once, after the last add(): without the directory written here the file is not
  // a readable archive, and the destructor does not supply it. Closing the stream also flushes it,
  // so a child process can read the whole file.
  void finish() {
    const auto offset = static_cast<std::uint32_t>(out_.tellp());
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // Entries on this disk and entries in total, equal because the archive is a single file.
    put16(end, entries_);
    put16(end, entries_);
    put32(end, static_cast<std::uint32_t>(central_.size()));
    put32(end, offset);
    put16(end, 0);
    out_ << central_ << end;
    out_.close();
  }

 private:
  // ZIP fields are little-endian, so the low byte goes first whatever the host's byte order:
  // 0x04034b50 comes out as 50 4b 03 04.
  static void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
  }

  std::ofstream out_;
  std::string central_;
  std::uint16_t entries_ = 0;
};

// Valid for columns 0 to 25 only; the last one used here is 9, which gives J.
std::string column_letter(std::uint32_t col) { return std::string(1, static_cast<char>('A' + col)); }

// The planted edits: spread evenly over all rows, one column each.
std::map<std::uint32_t, std::uint32_t> planted_edits() {
  std::map<std::uint32_t, std::uint32_t> edits;  // row -> column
  // Edits lie 10000 rows apart: n = 0 gives row 7, column 0; n = 1 gives row 10007, column 1; n =
  // 99 gives row 990007, column 9. The rows are distinct, so no map entry overwrites another.
  for (std::uint32_t n = 0; n < kEdits; ++n) edits[n * (kRows / kEdits) + 7] = n % kCols;
  return edits;
}

// Row numbers in the XML restart at 1 on each sheet, while values and edits go by the zero-based
// row over all sheets. The same data and edits therefore appear however the rows are split.
std::string sheet_xml(std::uint32_t first_row, std::uint32_t rows, bool edited) {
  static const std::map<std::uint32_t, std::uint32_t> edits = planted_edits();
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // An estimate that avoids repeated regrowth; the longest unedited cell, J1000000 holding
  // 9999999, takes 34 characters. A wrong figure costs only time or memory.
  xml.reserve(static_cast<std::size_t>(rows) * kCols * 36);
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::uint32_t global_row = first_row + row;
    const auto edit = edited ? edits.find(global_row) : edits.end();
    fmt::format_to(std::back_inserter(xml), "<row r=\"{}\">", row + 1);
    for (std::uint32_t col = 0; col < kCols; ++col) {
      // Distinct values, so that every row is unique and aligns at once.
      std::int64_t value = std::int64_t{global_row} * kCols + col;
      // Always negative, so it differs from every unedited value, and even 0 would change. Row 7,
      // column 0 goes from 70 to -71.
      if (edit != edits.end() && edit->second == col) value = -value - 1;
      fmt::format_to(std::back_inserter(xml), "<c r=\"{}{}\"><v>{}</v></c>", column_letter(col), row + 1, value);
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

void write_workbook(const fs::path& path, std::uint32_t sheets, bool edited) {
  const std::string ns_main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string ns_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  std::string workbook = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"{}\" "
                                     "xmlns:r=\"{}\"><sheets>",
                                     ns_main, ns_rel);
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // The number n ties the three parts together: the sheet's rId must match its relationship, whose
  // target must match the part name added below.
  for (std::uint32_t n = 1; n <= sheets; ++n) {
    types += fmt::format("<Override PartName=\"/xl/worksheets/sheet{}.xml\" ContentType=\"application/"
                         "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                         n);
    workbook += fmt::format("<sheet name=\"Data{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", n, n, n);
    rels += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>", n,
                        ns_rel, n);
  }
  types += "</Types>";
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";

  StoredZip zip(path);
  zip.add("[Content_Types].xml", types);
  zip.add("xl/workbook.xml", workbook);
  zip.add("xl/_rels/workbook.xml.rels", rels);
  // Five sheets get 200000 rows each, the last starting at row 800000. A count that does not
  // divide kRows would drop the remaining rows.
  const std::uint32_t rows_per_sheet = kRows / sheets;
  for (std::uint32_t n = 0; n < sheets; ++n) {
    zip.add(fmt::format("xl/worksheets/sheet{}.xml", n + 1), sheet_xml(n * rows_per_sheet, rows_per_sheet, edited));
  }
  zip.finish();
}

struct Inputs {
  fs::path old_path;
  fs::path new_path;
};

// Generated once per sheet split and removed at exit.
const Inputs& inputs(std::uint32_t sheets) {
  static std::map<std::uint32_t, Inputs> made;
  static const fs::path dir = [] {
    const fs::path path = fs::temp_directory_path() / fmt::format("gridlark_jsonl_bench_{}", ::getpid());
    fs::create_directories(path);
    // The handler rebuilds the path instead of using dir: atexit takes a plain function, and dir,
    // whose initialization finishes after this registration, is destroyed before the handler runs.
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("gridlark_jsonl_bench_{}", ::getpid())); });
    return path;
  }();
  auto found = made.find(sheets);
  if (found == made.end()) {
    Inputs in{dir / fmt::format("old_{}.xlsx", sheets), dir / fmt::format("new_{}.xlsx", sheets)};
    write_workbook(in.old_path, sheets, false);
    write_workbook(in.new_path, sheets, true);
    found = made.emplace(sheets, in).first;
  }
  return found->second;
}

// The workbooks are made before the loop, and the reported time is the child's own wall time, so
// neither generation nor checking the output is counted.
void BM_JsonlDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)));
  ChildRun last;
  for (auto _ : state) {
    last = run_gridlark({"diff", "--format", "jsonl", in.old_path.string(), in.new_path.string()},
                        in.old_path.parent_path());
    state.SetIterationTime(last.seconds);
    if (last.exit_code != 1) {
      state.SkipWithError(fmt::format("exit {}: {}", last.exit_code, last.err).c_str());
      return;
    }
    const std::size_t lines = count_of(last.out, "\n");
    const std::size_t edits = count_of(last.out, "{\"kind\":\"CellEdited\"");
    // Expects 101 lines, 100 of them edits. Searching backwards from position 0 tests only whether
    // the output starts with the header.
    if (lines != kEdits + 1 || edits != kEdits || last.out.rfind("{\"kind\":\"Header\"", 0) != 0) {
      state.SkipWithError(fmt::format("{} lines, {} CellEdited", lines, edits).c_str());
      return;
    }
  }
  state.counters["peak_MiB"] = last.peak_mib;
  state.counters["cpu_s"] = last.cpu_seconds;
  state.counters["cells"] = static_cast<double>(kRows) * kCols;
}

// The two files are opened one after the other, so times add up, while the peak is the larger of
// the two.
void BM_Info(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)));
  double old_seconds = 0;
  double new_seconds = 0;
  double peak_mib = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    const ChildRun old_run = run_gridlark({"info", in.old_path.string()}, in.old_path.parent_path());
    const ChildRun new_run = run_gridlark({"info", in.new_path.string()}, in.old_path.parent_path());
    state.SetIterationTime(old_run.seconds + new_run.seconds);
    if (old_run.exit_code != 0 || new_run.exit_code != 0) {
      state.SkipWithError(fmt::format("info failed: {}{}", old_run.err, new_run.err).c_str());
      return;
    }
    // The newline keeps a count of 1 from matching a longer number such as 10.
    const std::string sheets_line = fmt::format("Sheets: {}\n", state.range(0));
    if (old_run.out.find(sheets_line) == std::string::npos) {
      state.SkipWithError(("unexpected listing: " + old_run.out).c_str());
      return;
    }
    old_seconds = old_run.seconds;
    new_seconds = new_run.seconds;
    peak_mib = std::max(old_run.peak_mib, new_run.peak_mib);
    cpu_seconds = old_run.cpu_seconds + new_run.cpu_seconds;
  }
  state.counters["old_s"] = old_seconds;
  state.counters["new_s"] = new_seconds;
  state.counters["peak_MiB"] = peak_mib;
  state.counters["cpu_s"] = cpu_seconds;
}

// One iteration each: a run takes seconds and the inputs are generated once.
BENCHMARK(BM_Info)->Arg(1)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Manual time makes the library report what SetIterationTime was given. Both benchmarks share the
// cached inputs for each split.
BENCHMARK(BM_JsonlDiff)->Arg(1)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
