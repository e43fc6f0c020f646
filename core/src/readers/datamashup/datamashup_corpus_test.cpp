// Real workbooks and Power BI packages from the shared corpus: every one that
// carries a DataMashup must decode into a record. The file opener does not
// exist yet, so the test finds the stream itself: in a workbook, through the
// customXml items; in a package, in the root "DataMashup" part.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = testing::corpus_dir();

bool is_workbook(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

bool is_power_bi(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".pbix" || ext == ".pbit";
}

bool is_item_candidate(const std::string& name) {
  return name.starts_with("customXml/") && name.ends_with(".xml") &&
         name.find("item") != std::string::npos;
}

// Shared members of a section document: lines that begin with "shared ".
std::size_t shared_members(std::string_view section) {
  std::size_t count = 0;
  std::size_t line = 0;
  while (line < section.size()) {
    std::size_t next = section.find('\n', line);
    if (next == std::string_view::npos) next = section.size();
    std::string_view text = section.substr(line, next - line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.starts_with("shared ")) ++count;
    line = next + 1;
  }
  return count;
}

// The framed stream of a file, none when it has no DataMashup.
std::optional<std::string> find_stream(ZipContainer& zip, bool power_bi) {
  if (power_bi) {
    if (!zip.contains("DataMashup")) return std::nullopt;
    auto bytes = zip.read_part_limited("DataMashup");
    EXPECT_TRUE(bytes) << bytes.error().message();
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  std::optional<std::string> found;
  for (const std::string& name : zip.entry_names()) {
    if (!is_item_candidate(name)) continue;
    auto bytes = zip.read_part_limited(name);
    EXPECT_TRUE(bytes) << name << ": " << bytes.error().message();
    if (!bytes) continue;
    auto text = extract_mashup_text(*bytes);
    EXPECT_TRUE(text) << name << ": " << text.error().message();
    if (!text || !*text) continue;
    auto stream = decode_mashup_base64(**text);
    EXPECT_TRUE(stream) << name << ": " << stream.error().message();
    if (!stream) continue;
    EXPECT_FALSE(found) << "a second DataMashup in " << name;
    found = std::move(*stream);
  }
  return found;
}

TEST(DataMashupCorpus, EveryMashupDecodes) {
  std::vector<fs::path> files;
  for (const char* folder : {"pq", "pbixray", "pbit"}) {
    const fs::path dir = kCorpus / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && (is_workbook(entry.path()) || is_power_bi(entry.path())))
        files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::sort(files.begin(), files.end());

  NoDataProtectionDecryptor decryptor;
  std::size_t with_mashup = 0;
  for (const fs::path& path : files) {
    const std::string label = fs::relative(path, kCorpus).string();
    SCOPED_TRACE(label);
    auto zip = open_zip_container_file(path, ContainerLimits{});
    if (!zip) {  // the corpus keeps a few broken files; they hold no mashup
      std::cout << "[corpus] " << label << ": " << zip.error().message() << "\n";
      continue;
    }
    std::optional<std::string> stream = find_stream(*zip, is_power_bi(path));
    if (!stream) {
      std::cout << "[corpus] " << label << ": no DataMashup\n";
      continue;
    }
    auto raw = parse_framing(*stream);
    ASSERT_TRUE(raw) << raw.error().message();
    auto mashup = build_data_mashup(*raw, decryptor);
    ASSERT_TRUE(mashup) << mashup.error().message();
    ++with_mashup;
    std::size_t embedded = 0;
    for (const EmbeddedContent& content : mashup->package_parts.embedded_contents)
      embedded += shared_members(content.section_text);
    std::cout << "[corpus] " << label << ": " << shared_members(mashup->package_parts.main_section)
              << " shared members, " << embedded << " embedded, "
              << mashup->metadata.formulas.size() << " formula items, bindings status "
              << static_cast<int>(mashup->binding_status) << "\n";
  }
  EXPECT_GT(with_mashup, 0u);
}

}  // namespace
}  // namespace gridlark
