// Real workbooks of the shared corpus through the container, the shared
// strings reader and the worksheet scanner. Skipped when the corpus is
// absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/shared_strings.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"
#include "core/src/readers/package_error/package_error.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = testing::corpus_dir();

bool is_workbook(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

bool is_worksheet_part(const std::string& name) {
  return name.starts_with("xl/worksheets/") && name.ends_with(".xml") &&
         name.find('/', 14) == std::string::npos;
}

// Scans every worksheet part of the file; the text of the first error, or
// empty when everything read.
std::string scan_file(const fs::path& path) {
  auto zip = open_zip_container_file(path, ContainerLimits{});
  if (!zip) return zip.error().message();
  if (auto check = zip->check_content_types(); !check) return check.error().message();
  StringPool pool;
  auto shared = read_shared_strings(*zip, pool, nullptr);
  if (!shared) return shared.error().message();
  for (const std::string& name : zip->entry_names()) {
    if (!is_worksheet_part(name)) continue;
    auto bytes = read_optional_part(*zip, name);
    if (!bytes) return bytes.error().message();
    if (!*bytes) continue;
    auto sheet = parse_worksheet_xml(**bytes, *shared, pool, true);
    if (!sheet) return grid_error_to_package_error(sheet.error(), name).message();
  }
  return {};
}

std::vector<fs::path> workbooks_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && is_workbook(entry.path())) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CorpusScan, HostileFilesGiveCodedErrorsNeverACrash) {
  const auto files = workbooks_in(kCorpus / "poi");
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  int hostile = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    if (!name.starts_with("clusterfuzz-") && !name.starts_with("crash-") &&
        name != "protected_passtika.xlsx") {
      continue;
    }
    ++hostile;
    SCOPED_TRACE(name);
    const std::string error = scan_file(path);
    if (!error.empty()) {
      EXPECT_TRUE(error.starts_with("[CSIGHT_")) << error;
    }
  }
  EXPECT_GT(hostile, 0);
}

// Files the readers refuse by design, with the error they must give.
struct KnownRefusal {
  const char* file;
  const char* error_part;
};
constexpr KnownRefusal kKnownRefusals[] = {
    // A pre-release format whose items are `sstItem`, not `si`.
    {"sample-beta.xlsx", "shared string index 0 out of bounds"},
    // Entity bombs: a DTD is never read, and its internal subset leaves text
    // before the root element.
    {"54764.xlsx", "text before the root element"},
    {"54764-2.xlsx", "text before the root element"},
    {"poc-xmlbomb.xlsx", "text before the root element"},
    {"poc-xmlbomb-empty.xlsx", "text before the root element"},
    {"poc-shared-strings.xlsx", "invalid cell address 'A0'"},
};

// Packages that pass the container and content-types checks must scan.
TEST(CorpusScan, ValidPackagesScanWithoutError) {
  std::vector<fs::path> files = workbooks_in(kCorpus / "calamine");
  const auto poi = workbooks_in(kCorpus / "poi");
  files.insert(files.end(), poi.begin(), poi.end());
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    if (name.starts_with("clusterfuzz-") || name.starts_with("crash-")) continue;
    auto zip = open_zip_container_file(path, ContainerLimits{});
    if (!zip || !zip->check_content_types() || !zip->contains("xl/workbook.xml")) continue;
    SCOPED_TRACE(path.string());
    const std::string error = scan_file(path);
    const auto known = std::find_if(std::begin(kKnownRefusals), std::end(kKnownRefusals),
                                    [&](const KnownRefusal& k) { return name == k.file; });
    if (known == std::end(kKnownRefusals)) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(known->error_part), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace gridlark
