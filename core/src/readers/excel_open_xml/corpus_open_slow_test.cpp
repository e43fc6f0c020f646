// Every workbook of the shared corpus through the whole opener, listing per
// file its sheets, names, charts, modules and DataMashup. Hostile files must
// give coded errors. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = testing::corpus_dir();

// Files refused by design (see the scan test for the reasons), by the text
// their error must hold.
struct KnownRefusal {
  const char* file;
  const char* error_part;
};
constexpr KnownRefusal kKnownRefusals[] = {
    {"sample-beta.xlsx", "shared string index 0 out of bounds"},
    // Entity bombs: a DTD is never read, and its internal subset leaves text
    // before the root element.
    {"54764.xlsx", "text before the root element"},
    {"54764-2.xlsx", "text before the root element"},
    {"poc-xmlbomb.xlsx", "text before the root element"},
    {"poc-xmlbomb-empty.xlsx", "text before the root element"},
    {"poc-shared-strings.xlsx", "invalid cell address 'A0'"},
    // Archives that could be read two ways.
    {"duplicate-filename.xlsx", "two entries are named 'xl/worksheets/sheet1.xml'"},
    {"duplicate-filename-case-insensitive.xlsx",
     "entries 'xl/worksheets/sheet1.xml' and 'xl/worksheets/Sheet1.xml' differ only in case"},
    // Its package relationships are the text "CORRUPTED" after the XML declaration.
    {"xlsx-corrupted.xlsx", "invalid XML in '_rels/.rels' at line 2, column 1: text before the root element"},
    // Its workbook relationships inflate to 699 bytes, not the recorded 697
    // (and the checksum is bad): the bounded read refuses it.
    {"issue252.xlsx", "entry holds more data than its recorded 697 bytes"},
    // Lists a second sheet whose part is not in the archive.
    {"60825.xlsx", "missing required part: xl/worksheets/sheet2.xml"},
};

bool is_workbook(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

TEST(CorpusOpen, EveryWorkbookOpensOrGivesACodedError) {
  std::vector<fs::path> files;
  for (const char* folder : {"calamine", "poi", "pq", "vba"}) {
    const fs::path dir = kCorpus / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file() && is_workbook(entry.path())) files.push_back(entry.path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(path.string());
    auto package = open_workbook_package(path.string(), "input");
    const bool hostile = name.starts_with("clusterfuzz-") || name.starts_with("crash-") ||
                         name == "protected_passtika.xlsx" || name == "pass_protected.xlsx";
    const auto known = std::find_if(std::begin(kKnownRefusals), std::end(kKnownRefusals),
                                    [&](const KnownRefusal& k) { return name == k.file; });
    if (package) {
      const Workbook& wb = package->workbook;
      fmt::print("{}: sheets={} names={} charts={} modules={} mashup={}\n",
                 fs::relative(path, kCorpus).string(), wb.sheets.size(), wb.named_ranges.size(),
                 wb.charts.size(), package->vba_modules ? package->vba_modules->size() : 0,
                 package->data_mashup.has_value());
      EXPECT_EQ(known, std::end(kKnownRefusals)) << "expected a refusal";
      continue;
    }
    const std::string message = package.error().message();
    fmt::print("{}: error {}\n", fs::relative(path, kCorpus).string(), message);
    EXPECT_TRUE(package.error().package && package.error().package->message().starts_with("[")) << message;
    if (hostile) continue;
    if (known != std::end(kKnownRefusals)) {
      EXPECT_NE(message.find(known->error_part), std::string::npos) << message;
    } else {
      // A package that is not a workbook at all (no ZIP, no content types)
      // or one encrypted with a key we do not have is a fair refusal;
      // anything else is a reader fault.
      const auto kind = package.error().package->kind;
      const auto container_kind =
          kind == PackageError::Kind::Container ? package.error().package->container->kind : ContainerError::Kind::Zip;
      const bool not_a_package = kind == PackageError::Kind::Container &&
                                 (container_kind == ContainerError::Kind::NotZipContainer ||
                                  container_kind == ContainerError::Kind::NotOpcPackage ||
                                  container_kind == ContainerError::Kind::EncryptedPackage);
      EXPECT_TRUE(not_a_package) << message;
    }
  }
}

// Every macro-enabled workbook of the VBA folder (and calamine's) lists its
// modules; a module's source opens with the name line the editor writes, so
// names, stream lookup, decompression and decoding must all line up.
TEST(CorpusOpen, MacroWorkbooksListTheirModules) {
  std::vector<fs::path> files;
  if (fs::is_directory(kCorpus / "vba")) {
    for (const auto& entry : fs::directory_iterator(kCorpus / "vba")) {
      if (entry.path().extension() == ".xlsm") files.push_back(entry.path());
    }
  }
  if (fs::exists(kCorpus / "calamine" / "vba.xlsm")) files.push_back(kCorpus / "calamine" / "vba.xlsm");
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    auto package = open_workbook_package(path.string(), "input");
    ASSERT_TRUE(package) << package.error().message();
    ASSERT_TRUE(package->vba_modules);
    const std::vector<VbaModule>& modules = *package->vba_modules;
    EXPECT_FALSE(modules.empty());
    PoolBorrow borrow;
    std::string listing;
    for (const VbaModule& module : modules) {
      const std::string name(borrow.pool().resolve(module.name));
      listing += fmt::format(" {}({})", name, module.module_type);
      EXPECT_TRUE(module.module_type == 0 || module.module_type == 3);
      EXPECT_TRUE(module.code.starts_with("Attribute VB_Name = \"" + name + "\"")) << name;
    }
    fmt::print("{}: modules={}{}\n", fs::relative(path, kCorpus).string(), modules.size(), listing);
  }
}

// The corpus README says this pair of saves changes five modules and no cell:
// decoding both the same way must find exactly those five.
TEST(CorpusOpen, SavedPairChangesFiveModules) {
  const fs::path old_path = kCorpus / "vba" / "VBAWebSpecs_8e30e5c.xlsm";
  const fs::path new_path = kCorpus / "vba" / "VBAWebSpecs_25d0a0c.xlsm";
  if (!fs::exists(old_path) || !fs::exists(new_path)) GTEST_SKIP() << "corpus absent";
  auto old_package = open_workbook_package(old_path.string(), "old");
  auto new_package = open_workbook_package(new_path.string(), "new");
  ASSERT_TRUE(old_package && new_package);
  ASSERT_TRUE(old_package->vba_modules && new_package->vba_modules);
  std::map<StringId, const std::string*> old_code;
  for (const VbaModule& module : *old_package->vba_modules) old_code[module.name] = &module.code;
  std::vector<std::string> changed;
  PoolBorrow borrow;
  for (const VbaModule& module : *new_package->vba_modules) {
    auto it = old_code.find(module.name);
    if (it == old_code.end() || *it->second != module.code) {
      changed.emplace_back(borrow.pool().resolve(module.name));
    }
    if (it != old_code.end()) old_code.erase(it);
  }
  for (const auto& [name, code] : old_code) changed.emplace_back(borrow.pool().resolve(name));
  fmt::print("changed modules: {}\n", fmt::join(changed, " "));
  EXPECT_EQ(changed.size(), 5u);
}

}  // namespace
}  // namespace gridlark
