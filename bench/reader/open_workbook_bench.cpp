// Wall time of opening a generated workbook, against `unzip -p FILE >
// /dev/null` on the same file in the same run: the inflate-only floor any
// reader of the file pays. Each iteration times both (the child first, then
// the open) and reports the open as the iteration time, with the unzip time
// and the ratio open / unzip as counters. Each open checks its cell count and
// a few values, so a broken fast path cannot look fast.
//
// The workbook holds one sheet of `rows` x 10 cells (integers, decimals and
// shared strings mixed, written the way an office application writes them)
// and is DEFLATE-compressed. A sheet of a million rows is larger than the
// 100 MiB a part may have under the workbook limits, so the large case opens
// through the same steps as `open_workbook_package` with the limits raised;
// the smaller case, which fits, goes through `open_workbook_package` itself.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/src/readers/excel_open_xml/workbook_mashup.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"

// POSIX leaves the declaration of environ to the program. It stands at global scope because inside
// the namespaces below it would name a different variable from the C library's.
extern char** environ;

namespace gridlark {
namespace {

// The sheet text depends on this value in several places: the dimension up to column J, the row
// spans 1:10 and the switch over column numbers in sheet_xml. column_letter makes one letter, so
// it reaches no further than 26 columns.
constexpr std::uint32_t kCols = 10;
constexpr std::uint32_t kDistinctNames = 50000;
constexpr std::uint32_t kCategories = 40;

// --- a minimal ZIP writer (DEFLATE, no zip64: every size here fits 32 bits)

void put_le(std::string& out, std::uint64_t v, int width) {
  // Lowest byte first, as ZIP wants: 0x04034b50 at width 4 becomes the bytes 50 4b 03 04. Bits
  // above the width are dropped without notice, so each value has to fit its field.
  for (int k = 0; k < width; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

// What the central directory has to repeat about a part once its local header and data are
// written.
struct Written {
  std::string name;
  // The checksum and `size` describe the data before compression, `compressed` the DEFLATE stream.
  std::uint32_t crc, compressed, size;
  // Where the part's local header starts, counted from the beginning of the file.
  std::uint64_t offset;
};

// Writes each part as a local header followed by its data, then the central directory, then the
// end record. A reader starts at the end record and goes backwards through the directory to the
// parts, so the offsets gathered on the way must match the bytes written exactly.
void write_zip(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, std::string>>& parts) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(6), libdeflate_free_compressor);
  std::ofstream out(path, std::ios::binary);
  std::vector<Written> written;
  std::uint64_t offset = 0;
  for (const auto& [name, data] : parts) {
    // The buffer has the worst-case size for this input, so the compressor cannot run out of room.
    // The resize below then cuts it to the length returned; its argument is evaluated first, while
    // the buffer still has its full size.
    std::string packed(libdeflate_deflate_compress_bound(compressor.get(), data.size()), '\0');
    packed.resize(libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                              packed.data(), packed.size()));
    const Written w{name, libdeflate_crc32(0, data.data(), data.size()),
                    static_cast<std::uint32_t>(packed.size()),
                    static_cast<std::uint32_t>(data.size()), offset};
    std::string header;
    put_le(header, 0x04034b50, 4);
    // Version 20 (2.0) is what DEFLATE needs and method 8 names it. Flags of 0 mean that the
    // checksum and sizes in this header are the real ones, with no data descriptor after the data.
    // The four zero bytes after the method are the time and date, two bytes each.
    put_le(header, 20, 2);
    put_le(header, 0, 2);
    put_le(header, 8, 2);
    put_le(header, 0, 4);
    put_le(header, w.crc, 4);
    put_le(header, w.compressed, 4);
    put_le(header, w.size, 4);
    put_le(header, name.size(), 2);
    put_le(header, 0, 2);
    header += name;
    out << header << packed;
    // Counts the bytes written so far: the start of the next local header, and after the last part
    // the start of the central directory, which the end record needs.
    offset += header.size() + packed.size();
    written.push_back(w);
  }
  std::string directory;
  for (const Written& w : written) {
    put_le(directory, 0x02014b50, 4);
    // The directory entry has two version fields, the one that made the file and the one needed to
    // read it; the local header has only the second.
    put_le(directory, 20, 2);
    put_le(directory, 20, 2);
    put_le(directory, 0, 2);
    put_le(directory, 8, 2);
    put_le(directory, 0, 4);
    put_le(directory, w.crc, 4);
    put_le(directory, w.compressed, 4);
    put_le(directory, w.size, 4);
    put_le(directory, w.name.size(), 2);
    // Nothing optional follows the name: extra field length, comment length, disk number and
    // internal attributes are 0 in two bytes each, the external attributes in four.
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 4);
    put_le(directory, w.offset, 4);
    directory += w.name;
  }
  std::string end;
  put_le(end, 0x06054b50, 4);
  // Covers two 2-byte fields, the number of this disk and of the disk where the directory starts.
  // The entry count is also written twice, for this disk and for the whole archive.
  put_le(end, 0, 4);
  put_le(end, written.size(), 2);
  put_le(end, written.size(), 2);
  put_le(end, directory.size(), 4);
  put_le(end, offset, 4);
  put_le(end, 0, 2);
  out << directory << end;
}

// --- the workbook

std::string column_letter(std::uint32_t col) { return std::string(1, static_cast<char>('A' + col)); }

// Cells refer to these strings by position, so the order is fixed: categories take indexes 0 to
// 39, names 40 to 50039. sheet_xml adds kCategories to reach the names.
std::string shared_strings_xml() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (std::uint32_t n = 0; n < kCategories; ++n) {
    xml += "<si><t>Category " + std::to_string(n) + "</t></si>";
  }
  for (std::uint32_t n = 0; n < kDistinctNames; ++n) {
    // 1000003 is prime and does not divide 7919, so the numbers differ for all 50000 names while
    // their order is scattered: n = 126 gives 997794, n = 127 gives 5710. The largest product,
    // about 396 million, fits 32 bits.
    xml += "<si><t>Customer " + std::to_string(n * 7919 % 1000003) + " Ltd</t></si>";
  }
  xml += "</sst>";
  return xml;
}

// Columns: A id, B name (shared), C amount, D category (shared), E quantity,
// F rate, G name (shared), H year, I price, J category (shared).
std::string sheet_xml(std::uint32_t rows) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetViews><sheetView "
      "tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetFormatPr "
      "defaultRowHeight=\"15\"/><sheetData>";
  // A starting size that spares most of the regrowth, not a limit: longer rows still make the
  // string grow.
  xml.reserve(std::size_t{rows} * 330);
  char cell[96];
  for (std::uint32_t row = 1; row <= rows; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\" spans=\"1:10\">";
    const std::string r = std::to_string(row);
    for (std::uint32_t col = 0; col < kCols; ++col) {
      const std::string ref = column_letter(col) + r;
      switch (col) {
        case 1:
        case 6:
          // Row 1 gives index 40 + 32 = 72 in column B and 40 + 37 = 77 in column G, both in the
          // names' part of the table.
          std::snprintf(cell, sizeof cell, "<c r=\"%s\" t=\"s\"><v>%u</v></c>", ref.c_str(),
                        kCategories + (row * 31 + col) % kDistinctNames);
          break;
        case 3:
        case 9:
          // Stays below kCategories: row 1 points to "Category 4" in column D and "Category 10" in
          // column J.
          std::snprintf(cell, sizeof cell, "<c r=\"%s\" t=\"s\"><v>%u</v></c>", ref.c_str(),
                        (row + col) % kCategories);
          break;
        case 2:
          // The remainder is at most 96, so two padded digits hold it: row 5 is written as 5.05.
          std::snprintf(cell, sizeof cell, "<c r=\"%s\" s=\"1\"><v>%u.%02u</v></c>", ref.c_str(),
                        row % 100000, row % 97);
          break;
        case 5:
          // The product wraps at 32 bits, which spreads neighbouring rows over the range. Row 1
          // gives 0.654435761; row 2 wraps to 1013904226 and gives 0.013904226, where the padding
          // keeps the leading zero. looks_right repeats this formula, so the two must change
          // together.
          std::snprintf(cell, sizeof cell, "<c r=\"%s\"><v>0.%09u</v></c>", ref.c_str(),
                        (row * 2654435761u) % 1000000000u);
          break;
        case 8:
          std::snprintf(cell, sizeof cell, "<c r=\"%s\" s=\"2\"><v>%u.5</v></c>", ref.c_str(),
                        row % 5000);
          break;
        default:
          // Columns A, E and H: the row number itself, the row modulo 1000, and a year from 1990
          // to 2024.
          std::snprintf(cell, sizeof cell, "<c r=\"%s\"><v>%u</v></c>", ref.c_str(),
                        col == 0 ? row : col == 7 ? 1990 + row % 35 : row % 1000);
      }
      xml += cell;
    }
    xml += "</row>";
  }
  xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
         "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  return xml;
}

// Generated once per size and kept in the temporary folder between runs.
std::filesystem::path workbook_for(std::uint32_t rows) {
  // The name holds the row count and nothing else about the content, so a change to the generator
  // shows only after the old file is deleted.
  const auto path = std::filesystem::temp_directory_path() /
                    ("gridlark_open_bench_" + std::to_string(rows) + ".xlsx");
  if (std::filesystem::exists(path)) return path;
  // Written under another name and renamed when complete, so a run stopped halfway leaves no file
  // that the check above would accept. write_zip closes its stream on return, before the rename.
  const auto partial = path.string() + ".partial";
  write_zip(partial,
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
              "Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
              "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
              "PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet."
              "main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
              "worksheet+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
              "sharedStrings+xml\"/></Types>"},
             {"_rels/.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
              "Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
             {"xl/workbook.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
              "Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
             {"xl/sharedStrings.xml", shared_strings_xml()},
             {"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
  std::filesystem::rename(partial, path);
  return path;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts all threads of this process but not its children, so unzip's work stays out. Only the
// difference of two calls is of use.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

struct Timing {
  // Negative marks a failed run; the benchmark tests for it before using the times.
  double wall = -1;
  double cpu = 0;
};

// `unzip -p FILE > /dev/null`, timed from spawn to exit; the CPU time is
// the child's.
Timing time_unzip(const std::filesystem::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Redirects the child's output alone; the benchmark's own stdout is untouched.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string file_arg = file.string();
  // The argument vector takes pointers to non-const char, hence the arrays instead of literals.
  char unzip[] = "unzip";
  char pipe_flag[] = "-p";
  char* argv[] = {unzip, pipe_flag, const_cast<char*>(file_arg.c_str()), nullptr};
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "unzip", &actions, nullptr, argv, environ) != 0) return {};
  int status = 0;
  rusage usage{};
  // Reports the usage of this one child, where RUSAGE_CHILDREN would add up all the children
  // waited for so far.
  wait4(child, &status, 0, &usage);
  const double took = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  // An unzip that stops early on an error would give a floor that is too low, so a non-zero exit
  // or a signal counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return Timing{took, cpu_seconds(usage)};
}

// The steps of open_workbook_package for an archive that needs more than the
// workbook limits allow.
std::expected<WorkbookPackage, std::string> open_with_raised_limits(
    const std::filesystem::path& file) {
  PoolBorrow borrow;
  // 4 GiB for one part and 8 GiB for all of them together.
  const ContainerLimits raised{.max_entries = 10000,
                               .max_part_uncompressed_bytes = 1ull << 32,
                               .max_total_uncompressed_bytes = 1ull << 33};
  auto container = open_zip_container_file(file, raised);
  if (!container) return std::unexpected(container.error().message());
  if (auto check = container->check_content_types(); !check) {
    return std::unexpected(check.error().message());
  }
  auto workbook = open_workbook(*container, borrow.pool());
  if (!workbook) return std::unexpected(workbook.error().message());
  // Read for its time and its errors; the result does not go into the package.
  auto mashup = read_workbook_mashup(*container);
  if (!mashup) return std::unexpected(mashup.error().message());
  WorkbookPackage package;
  package.workbook = std::move(*workbook);
  return package;
}

// Brings both ways of opening to one result type, with the error as plain text for SkipWithError.
std::expected<WorkbookPackage, std::string> open_whole(const std::filesystem::path& file,
                                                       bool raised_limits) {
  if (raised_limits) return open_with_raised_limits(file);
  auto package = open_workbook_package(file.string(), "old");
  if (!package) return std::unexpected(package.error().message());
  return std::move(*package);
}

// Looks at the last row, where a scan that stopped early or lost its place would show. `rows` must
// be at least 1, since the grid counts from 0 and rows - 1 would wrap.
bool looks_right(const WorkbookPackage& package, std::uint32_t rows) {
  if (package.workbook.sheets.size() != 1) return false;
  const Grid& grid = package.workbook.sheets[0].grid;
  if (grid.cell_count() != std::uint64_t{rows} * kCols) return false;
  const Cell* last_id = grid.get_cell(rows - 1, 0);
  const Cell* rate = grid.get_cell(rows - 1, 5);
  // The rate is compared exactly. The nine digits and 1e9 are both whole numbers a double holds
  // exactly, so the division rounds once, to the same double as a correctly rounded reading of the
  // decimal text.
  return last_id != nullptr && last_id->value()->kind == ValueKind::Number &&
         last_id->value()->number == rows && rate != nullptr &&
         rate->value()->kind == ValueKind::Number &&
         rate->value()->number ==
             static_cast<double>((rows * 2654435761u) % 1000000000u) / 1e9;
}

void BM_OpenAgainstUnzip(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const bool raised_limits = state.range(1) != 0;
  // Before the loop, so generating the file is in no measured time.
  const auto file = workbook_for(rows);
  // Set to zero explicitly, because a default Timing starts at the failure mark of -1 and would
  // shift the sum.
  Timing unzip_total{0, 0};
  Timing open_total{0, 0};
  for (auto _ : state) {
    const Timing unzip = time_unzip(file);
    if (unzip.wall < 0) {
      state.SkipWithError("unzip -p failed");
      return;
    }
    // CPU time is read outside the two wall clock readings, so the wall time does not include
    // those calls. The checks of the result come after both.
    const double cpu_start = process_cpu_seconds();
    const auto start = Clock::now();
    auto package = open_whole(file, raised_limits);
    const double open = seconds_since(start);
    const double open_cpu = process_cpu_seconds() - cpu_start;
    if (!package) {
      state.SkipWithError(package.error().c_str());
      return;
    }
    if (!looks_right(*package, rows)) {
      state.SkipWithError("wrong open result");
      return;
    }
    // With UseManualTime this is the only time the library sees, so every completed iteration has
    // to set it; the unzip run and the checks stay out.
    state.SetIterationTime(open);
    unzip_total.wall += unzip.wall;
    unzip_total.cpu += unzip.cpu;
    open_total.wall += open;
    open_total.cpu += open_cpu;
  }
  // Wall time is the target; CPU times show how much of it a loaded machine
  // took away from either side.
  const auto runs = static_cast<double>(state.iterations());
  state.counters["unzip_s"] = unzip_total.wall / runs;
  state.counters["open_s"] = open_total.wall / runs;
  // A ratio of sums, so longer iterations weigh more than in a mean of ratios: opens of 3 s in all
  // against 2 s of unzip give 1.5.
  state.counters["ratio"] = open_total.wall / unzip_total.wall;
  state.counters["unzip_cpu_s"] = unzip_total.cpu / runs;
  state.counters["open_cpu_s"] = open_total.cpu / runs;
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

// The arguments are range(0) and range(1) in this order. At somewhat under 400 bytes of XML a row,
// 250000 rows stay below 100 MiB (104857600 bytes) without much to spare, so wider cells or more
// rows need raised_limits. The fixed count of 5 keeps the library from choosing its own number of
// iterations.
BENCHMARK(BM_OpenAgainstUnzip)
    ->ArgNames({"rows", "raised_limits"})
    ->Args({250000, 0})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
