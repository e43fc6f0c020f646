// Real workbooks through the engine and back: every neighbouring pair of
// the shared corpus (workbooks next to each other in name order within one
// folder; files that do not open are passed over) is diffed in every preset
// and its report replayed. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/replay_run.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

bool is_workbook(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

// The corpus's workbooks by folder, each folder in name order.
std::map<fs::path, std::vector<fs::path>> workbooks_by_folder(const fs::path& corpus) {
  std::map<fs::path, std::vector<fs::path>> folders;
  for (const char* folder : {"calamine", "poi", "pq", "vba"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
      if (entry.is_regular_file() && is_workbook(entry.path())) {
        folders[entry.path().parent_path()].push_back(entry.path());
      }
    }
  }
  for (auto& [folder, files] : folders) std::sort(files.begin(), files.end());
  return folders;
}

struct Preset {
  const char* name;
  DiffConfig config;
};

TEST(ReplayCorpus, NeighbouringPairsReplayInEveryPreset) {
  const fs::path corpus = testing::corpus_dir();
  const auto folders = workbooks_by_folder(corpus);
  if (folders.empty()) GTEST_SKIP() << "corpus absent";
  const Preset presets[] = {{"fastest", DiffConfig::fastest()},
                            {"balanced", DiffConfig::balanced()},
                            {"most_precise", DiffConfig::most_precise()}};
  std::size_t pairs = 0, failed = 0;
  for (const auto& [folder, files] : folders) {
    std::optional<WorkbookPackage> previous;
    fs::path previous_path;
    for (const fs::path& path : files) {
      auto package = open_workbook_package(path.string(), "input");
      if (!package) continue;
      if (previous) {
        const std::string pair = fmt::format("{} -> {}", fs::relative(previous_path, corpus).string(),
                                             fs::relative(path, corpus).string());
        for (const Preset& preset : presets) {
          SCOPED_TRACE(pair + " (" + preset.name + ")");
          const testing::ReplayRun run = testing::diff_and_replay(*previous, *package, preset.config);
          ++pairs;
          if (!run.replay.ok()) {
            ++failed;
            fmt::print("does not replay: {} ({}): {} operations\n{}", pair, preset.name, run.ops.size(),
                       run.replay.describe());
          }
          EXPECT_TRUE(run.replay.ok());
        }
      }
      previous = std::move(*package);
      previous_path = path;
    }
  }
  fmt::print("{} of {} corpus pair runs do not replay\n", failed, pairs);
}

}  // namespace
}  // namespace gridlark
