// The PBIP roads at the sizes real projects reach. Targets: the scans and the
// diff of a 5000-document, 25 MB project against a copy with 50 changed
// documents within 1 s; normalising a 10 MiB report document within 0.5 s;
// and the diff of two 10 MiB model documents whose every line goes one level
// deeper (every block nests in the one before) staying linear in memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/src/output/pbip_diff/pbip_project_diff.h"
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"
#include "core/src/readers/pbip_scan/scan_pbip_project.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

// Times a project scan and diff, the normalising of one large report, and the diff of one deeply
// nested model. The first reads files that projects() writes to a temporary directory before the
// timed loop, so its time includes reading both trees; the other two work on text built in memory.
// The generated content depends only on the index and the changed flag, which fixes the expected
// counts. Each iteration checks its result and stops the benchmark with an error on a mismatch.
constexpr std::size_t kDocuments = 5000;
// Has to divide kDocuments evenly, since every (kDocuments / kChanged)th index changes: 5000 / 50
// alters indices 0, 100, ... 4900, exactly 50. With 60 the step would be 83 and 61 documents would
// change.
constexpr std::size_t kChanged = 50;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before a scan
  // opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// About 5 KB each: a table with columns and measures, or a visual.
std::string model_document(std::size_t index, bool changed) {
  std::string text = fmt::format("table T{}\n\tlineageTag: {}\n\n", index, index);
  for (int column = 0; column < 40; ++column) {
    text += fmt::format("\tcolumn C{}\n\t\tdataType: string\n\t\tsummarizeBy: none\n\n", column);
  }
  text += fmt::format("\tmeasure M = SUM(T{}[C1]) * {}\n", index, changed ? 2 : 1);
  return text;
}

std::string report_document(std::size_t index, bool changed) {
  std::string text = fmt::format(R"({{"name": "v{}", "visualId": "{:08x}-0000-1111-2222-333344445555", "visual": {{"objects": [)",
                                 index, index);
  for (int item = 0; item < 45; ++item) {
    if (item > 0) text += ",";
    text += fmt::format(R"({{"id": {}, "label": "item {} of visual {}", "size": 1e2, "show": true}})", item, item,
                        index);
  }
  // An unchanged x is at most 96, so 99 differs from it for every index.
  text += fmt::format(R"(], "position": {{"x": {}, "y": 10}}}}}})", changed ? 99 : index % 97);
  return text;
}

// Both projects, written once per process and removed at exit.
struct BenchProjects {
  BenchProjects() {
    for (const fs::path& root : {old_root, new_root}) {
      const bool is_new = root == new_root;
      write_file(root / "P.Report" / "definition.pbir", R"({"datasetReference": {}})");
      for (std::size_t index = 0; index < kDocuments; ++index) {
        // The step of 100 is even, so the changed documents all fall in the model branch below,
        // and the reports are the same on both sides.
        const bool changed = is_new && index % (kDocuments / kChanged) == 0;
        if (index % 2 == 0) {
          write_file(root / "P.SemanticModel" / "definition" / "tables" / fmt::format("T{}.tmdl", index),
                     model_document(index, changed));
        } else {
          // Odd indices only, so each page directory gets 50 visuals: p0 holds v1 to v99.
          write_file(root / "P.Report" / "definition" / "pages" / fmt::format("p{}", index / 100) / "visuals" /
                         fmt::format("v{}", index) / "visual.json",
                     report_document(index, changed));
        }
      }
    }
  }
  ~BenchProjects() { fs::remove_all(base); }
  // A copy's destructor would delete the directory while the original still uses it.
  BenchProjects(const BenchProjects&) = delete;
  BenchProjects& operator=(const BenchProjects&) = delete;

  // The process id keeps two runs at the same time apart. The roots below are built from base, so
  // it must be declared first.
  const fs::path base = fs::temp_directory_path() / fmt::format("gridlark_pbip_bench_{}", ::getpid());
  const fs::path old_root = base / "old";
  const fs::path new_root = base / "new";
};

const BenchProjects& projects() {
  // Built on the first call and kept, because the library may call a benchmark function several
  // times while it settles the iteration count.
  static const BenchProjects written;
  return written;
}

void BM_PbipDiffProject(benchmark::State& state) {
  const fs::path& old_root = projects().old_root;
  const fs::path& new_root = projects().new_root;
  for (auto _ : state) {
    const PbipTextNormalizer normalize = pbip_text_normalizer(PbipProfile::Balanced);
    auto old_project = scan_pbip_project(old_root, default_pbip_scan_config(), normalize);
    auto new_project = scan_pbip_project(new_root, default_pbip_scan_config(), normalize);
    // The extra document is definition.pbir, written once into each root.
    if (!old_project || !new_project || new_project->documents.size() != kDocuments + 1) {
      state.SkipWithError("scan failed");
      break;
    }
    const PbipDiffResult result = diff_pbip_projects(*old_project, *new_project);
    if (result.documents.size() != kChanged) {
      state.SkipWithError("wrong number of changed documents");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PbipDiffProject)->Unit(benchmark::kMillisecond);

void BM_PbipNormalizeReport(benchmark::State& state) {
  std::string text = R"({"visuals": [)";
  // Stopping 8192 bytes early leaves room for the last visual, which is shorter than that, so the
  // text ends just below 10 MiB.
  for (std::size_t index = 0; text.size() < (std::size_t{10} << 20) - 8192; ++index) {
    if (index > 0) text += ",";
    text += report_document(index, false);
  }
  text += "]}";
  for (auto _ : state) {
    auto normalized = normalize_pbip_text(PbipDocType::Report, text, PbipProfile::Balanced);
    // The input ends without a newline, so text passed through untouched would fail this check.
    if (!normalized || !normalized->text.ends_with("}\n")) {
      state.SkipWithError("normalisation failed");
      break;
    }
    benchmark::DoNotOptimize(normalized);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PbipNormalizeReport)->Unit(benchmark::kMillisecond);

// Every line one space deeper than the one before; the two sides differ in
// the last line, so every column's block differs.
PbipProject deep_model(bool changed) {
  std::string text;
  std::size_t lines = 0;
  for (;;) {
    // Line n is indented by n spaces, so the size grows with the square of the depth and about
    // 4570 lines fill 10 MiB.
    std::string line = std::string(lines, ' ') + "column c" + std::to_string(lines) + "\n";
    if (text.size() + line.size() > (std::size_t{10} << 20)) break;
    text += line;
    ++lines;
  }
  // Inserts before the final newline, so the innermost column's name gains an x. That line lies
  // inside every enclosing block.
  if (changed) text.insert(text.size() - 1, "x");
  PbipProject project;
  auto normalized = normalize_pbip_text(PbipDocType::Model, text, PbipProfile::Balanced);
  // No scan runs here, so the document is filled in by hand, with a different hash for each side.
  project.documents.push_back(PbipDocument{.path = "M.SemanticModel/definition/x.tmdl",
                                           .doc_type = PbipDocType::Model,
                                           .text = normalized->text,
                                           .note = normalized->note,
                                           .hash = changed ? 2u : 1u});
  return project;
}

void BM_PbipDiffDeepModel(benchmark::State& state) {
  const PbipProject old_project = deep_model(false);
  const PbipProject new_project = deep_model(true);
  for (auto _ : state) {
    const PbipDiffResult result = diff_pbip_projects(old_project, new_project);
    // Nearly every one of the nested columns has to be reported, not just the innermost one whose
    // line changed.
    if (result.entities.size() < 4000) {
      state.SkipWithError("entities missing");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PbipDiffDeepModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
