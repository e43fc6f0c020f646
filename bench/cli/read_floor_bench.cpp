// `gridlark diff --format jsonl` against the inflate-and-scan floor of its
// two inputs (bench/cli/read_floor.h), measured in the same run: five
// rounds, each `unzip -p` of both files, the floor, then the diff,
// interleaved so that a machine shared with other work slows all alike.
// Counters are medians: the diff's wall time, its ratios to the floor and to
// unzip, its CPU time and peak resident memory. Each diff is checked to give
// exactly the operations planted.
//
// BM_PlantedOverFloor: the planted pairs of core/src/testing/planted_workbooks.h
// (N x 10 numbers) with and without a `<dimension>` element.
// BM_ShapeOverFloor: 100000 x 10 pairs of harder shapes, 100 cells edited:
// 0, half the columns formulas with cached values (shared and plain); 1,
// every cell its own shared string (a million distinct).
//
// Each diff starts seconds after the last one ended (unzip and the floor run
// in between), so the memory it touches is fresh: on a virtual machine that
// hands freed memory back to its host (free page reporting, a couple of
// seconds after it is freed), every page is faulted in again by the host as
// well as zeroed. That is what a single run pays, and it is why a loop of
// diffs run back to back, each taking the pages the one before just freed,
// times them faster than this benchmark does; the fresh memory a diff
// touches counts in its figures here.
//
// The binary is found as the other CLI benchmarks find it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/cli/child_process.h"
#include "bench/cli/read_floor.h"
#include "core/src/testing/planted_workbooks.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using bench::ChildOutput;
using bench::ChildRun;

constexpr int kRounds = 5;
constexpr std::uint32_t kCols = 10;

struct Inputs {
  fs::path dir;
  fs::path old_path;
  fs::path new_path;
  std::vector<std::string> expected_ops;
  std::uint64_t cells = 0;  // over both files
  ~Inputs() { fs::remove_all(dir); }
};

std::unique_ptr<Inputs> make_inputs(const std::string& tag, const std::string& old_bytes,
                                    const std::string& new_bytes, std::vector<std::string> expected_ops,
                                    std::uint64_t cells) {
  auto in = std::make_unique<Inputs>();
  in->dir = fs::temp_directory_path() / fmt::format("gridlark_floor_bench_{}_{}", ::getpid(), tag);
  fs::create_directories(in->dir);
  in->old_path = in->dir / "old.xlsx";
  in->new_path = in->dir / "new.xlsx";
  std::ofstream(in->old_path, std::ios::binary) << old_bytes;
  std::ofstream(in->new_path, std::ios::binary) << new_bytes;
  in->expected_ops = std::move(expected_ops);
  in->cells = cells;
  return in;
}

const Inputs& planted_inputs(std::uint32_t rows, bool with_dimension) {
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<Inputs>> cache;
  auto& slot = cache[{rows, with_dimension}];
  if (!slot) {
    const testing::PlantedPair pair = testing::plant_changes(rows);
    slot = make_inputs(fmt::format("{}_{}", rows, with_dimension ? "d" : "n"),
                       testing::planted_workbook(pair.old_ids, {}, false, with_dimension),
                       testing::planted_workbook(pair.new_ids, pair.edited, false, with_dimension),
                       pair.expected_ops, (pair.old_ids.size() + pair.new_ids.size()) * kCols);
  }
  return *slot;
}

// --- the harder shapes: rows x 10, the same rows on both sides, the new
// side with 100 cells of column D changed.

constexpr std::uint32_t kShapeRows = 100000;

std::string column_letter(std::uint32_t col) { return std::string(1, static_cast<char>('A' + col)); }

bool edited_row(std::uint32_t row) { return row % (kShapeRows / 100) == 37; }

std::string shape_workbook(const std::string& sheet_data, const std::string* shared_strings) {
  const std::string rels_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string rels = fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}/worksheet\" "
                                 "Target=\"worksheets/sheet1.xml\"/>",
                                 rels_ns);
  if (shared_strings != nullptr) {
    rels += fmt::format("<Relationship Id=\"rId2\" Type=\"{}/sharedStrings\" Target=\"sharedStrings.xml\"/>",
                        rels_ns);
  }
  rels += "</Relationships>";
  testing::ZipWriter writer;
  writer
      .add("[Content_Types].xml",
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")
      .add("_rels/.rels", fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                                      "Target=\"xl/workbook.xml\"/></Relationships>",
                                      rels_ns))
      .add("xl/workbook.xml", fmt::format("<workbook xmlns:r=\"{}\"><sheets><sheet name=\"Data\" sheetId=\"1\" "
                                          "r:id=\"rId1\"/></sheets></workbook>",
                                          rels_ns))
      .add("xl/_rels/workbook.xml.rels", rels);
  if (shared_strings != nullptr) writer.add("xl/sharedStrings.xml", *shared_strings);
  writer.add("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                 fmt::format("<dimension ref=\"A1:J{}\"/><sheetData>", kShapeRows) + sheet_data +
                 "</sheetData></worksheet>");
  return writer.finish();
}

// A..E numbers; F..H shared formulas of A, B and C; I a sum, J a rounding,
// each written out; every formula with its cached value.
std::string formula_sheet(bool edited) {
  std::string xml;
  for (std::uint32_t r = 1; r <= kShapeRows; ++r) {
    fmt::format_to(std::back_inserter(xml), "<row r=\"{}\" spans=\"1:10\">", r);
    const double a = r, b = (r * 7919u) % 100003 / 10.0, c = (r * 104729u) % 1000 + 0.25;
    double d = (r * 31u) % 977;
    if (edited && edited_row(r)) d = -d - 1;
    const double e = (r * 13u) % 101 / 4.0;
    fmt::format_to(std::back_inserter(xml), "<c r=\"A{0}\"><v>{1}</v></c><c r=\"B{0}\"><v>{2}</v></c>"
                                            "<c r=\"C{0}\"><v>{3}</v></c><c r=\"D{0}\"><v>{4}</v></c>"
                                            "<c r=\"E{0}\"><v>{5}</v></c>",
                   r, a, b, c, d, e);
    const double cached[3] = {a * 2, b + 1, c * 3};
    const char* shared[3] = {"A{0}*2", "B{0}+1", "C{0}*3"};
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::string ref = fmt::format("{}{}", column_letter(5 + k), r);
      if (r == 1) {
        fmt::format_to(std::back_inserter(xml), "<c r=\"{}\"><f t=\"shared\" ref=\"{}1:{}{}\" si=\"{}\">{}</f><v>{}</v></c>",
                       ref, column_letter(5 + k), column_letter(5 + k), kShapeRows, k,
                       fmt::format(fmt::runtime(shared[k]), r), cached[k]);
      } else {
        fmt::format_to(std::back_inserter(xml), "<c r=\"{}\"><f t=\"shared\" si=\"{}\"/><v>{}</v></c>", ref, k,
                       cached[k]);
      }
    }
    fmt::format_to(std::back_inserter(xml), "<c r=\"I{0}\"><f>SUM(A{0}:C{0})</f><v>{1}</v></c>"
                                            "<c r=\"J{0}\"><f>ROUND(E{0}/7,2)</f><v>{2}</v></c></row>",
                   r, a + b + c, static_cast<double>(static_cast<long>(e / 7 * 100 + 0.5)) / 100);
  }
  return xml;
}

// Every cell its own shared string; an edited cell names one of the strings
// appended after them.
std::string text_sheet(bool edited) {
  std::string xml;
  std::uint32_t extra = 0;
  for (std::uint32_t r = 1; r <= kShapeRows; ++r) {
    fmt::format_to(std::back_inserter(xml), "<row r=\"{}\" spans=\"1:10\">", r);
    for (std::uint32_t col = 0; col < kCols; ++col) {
      std::uint32_t index = (r - 1) * kCols + col;
      if (edited && col == 3 && edited_row(r)) index = kShapeRows * kCols + extra++;
      fmt::format_to(std::back_inserter(xml), "<c r=\"{}{}\" t=\"s\"><v>{}</v></c>", column_letter(col), r, index);
    }
    xml += "</row>";
  }
  return xml;
}

std::string text_strings() {
  std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (std::uint32_t k = 0; k < kShapeRows * kCols; ++k) {
    fmt::format_to(std::back_inserter(xml), "<si><t>Item {} of {}</t></si>", (k * 2654435761u) % 1000003u, k);
  }
  for (std::uint32_t k = 0; k < 100; ++k) fmt::format_to(std::back_inserter(xml), "<si><t>Edited {}</t></si>", k);
  xml += "</sst>";
  return xml;
}

const Inputs& shape_inputs(int shape) {
  static std::map<int, std::unique_ptr<Inputs>> cache;
  auto& slot = cache[shape];
  if (!slot) {
    std::vector<std::string> ops;
    for (std::uint32_t r = 1; r <= kShapeRows; ++r) {
      if (edited_row(r)) ops.push_back(fmt::format("CellEdited D{}", r));
    }
    std::ranges::sort(ops);
    const std::uint64_t cells = std::uint64_t{2} * kShapeRows * kCols;
    if (shape == 0) {
      slot = make_inputs("formulas", shape_workbook(formula_sheet(false), nullptr),
                         shape_workbook(formula_sheet(true), nullptr), ops, cells);
    } else {
      const std::string strings = text_strings();
      slot = make_inputs("text", shape_workbook(text_sheet(false), &strings),
                         shape_workbook(text_sheet(true), &strings), ops, cells);
    }
  }
  return *slot;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void measure(benchmark::State& state, const Inputs& in) {
  std::vector<double> unzip, floor, wall, cpu, peak;
  for (int round = 0; round < kRounds; ++round) {
    double unzip_s = 0;
    for (const fs::path& path : {in.old_path, in.new_path}) {
      const ChildRun run = bench::run_child({"unzip", "-p", path.string()}, in.dir, ChildOutput::Discarded);
      if (run.exit_code != 0) return state.SkipWithError(("unzip failed: " + run.err).c_str());
      unzip_s += run.seconds;
    }
    const bench::FloorRun scan = bench::inflate_and_scan_floor({in.old_path, in.new_path});
    if (!scan.error.empty()) return state.SkipWithError(("floor: " + scan.error).c_str());
    if (scan.cell_tags != in.cells) return state.SkipWithError("floor: wrong cell count");
    const ChildRun run =
        bench::run_gridlark({"diff", "--format", "jsonl", in.old_path.string(), in.new_path.string()}, in.dir);
    if (run.exit_code != 1) return state.SkipWithError(fmt::format("exit {}: {}", run.exit_code, run.err).c_str());
    if (testing::jsonl_op_summaries(run.out) != in.expected_ops) {
      return state.SkipWithError("not exactly the planted operations");
    }
    unzip.push_back(unzip_s);
    floor.push_back(scan.seconds);
    wall.push_back(run.seconds);
    cpu.push_back(run.cpu_seconds);
    peak.push_back(run.peak_mib);
  }
  state.counters["unzip_s"] = median(unzip);
  state.counters["floor_s"] = median(floor);
  state.counters["diff_s"] = median(wall);
  state.counters["over_floor"] = median(wall) / median(floor);
  state.counters["over_unzip"] = median(wall) / median(unzip);
  state.counters["cpu_s"] = median(cpu);
  state.counters["peak_MiB"] = median(peak);
}

void BM_PlantedOverFloor(benchmark::State& state) {
  const Inputs& in = planted_inputs(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) measure(state, in);
}
BENCHMARK(BM_PlantedOverFloor)
    ->ArgNames({"rows", "dimension"})
    ->ArgsProduct({{100000, 500000, 1048576}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ShapeOverFloor(benchmark::State& state) {
  const Inputs& in = shape_inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) measure(state, in);
}
BENCHMARK(BM_ShapeOverFloor)->ArgName("shape")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
