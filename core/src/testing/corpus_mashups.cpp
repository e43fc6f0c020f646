/*
 * Finds the corpus files that may hold a mashup and decodes one of them at a time.
 * read_corpus_mashup opens the archive, has find_stream fetch the framed stream, then parses the
 * framing and builds the mashup from it. Absence and failure stay apart all the way: an empty
 * optional means there was nothing to read, an error text that a step after opening failed.
 */
#include "core/src/testing/corpus_mashups.h"

#include <algorithm>
#include <cstdlib>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/datamashup/bindings.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark::testing {
namespace fs = std::filesystem;
namespace {

bool is_query_file(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm" || ext == ".pbix" ||
         ext == ".pbit";
}

// A Power BI package stores the stream as a plain part, a workbook as Base64 text inside a
// customXml item, so the second path alone has to decode.
std::expected<std::optional<std::string>, std::string> find_stream(ZipContainer& zip,
                                                                    bool power_bi) {
  if (power_bi) {
    if (!zip.contains("DataMashup")) return std::nullopt;
    auto bytes = zip.read_part_limited("DataMashup");
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::optional<std::string>(std::move(*bytes));
  }
  for (const std::string& name : zip.entry_names()) {
    // The test is loose: customXml/itemProps1.xml passes too, and an item without mashup text is
    // skipped below.
    if (!name.starts_with("customXml/") || !name.ends_with(".xml") ||
        name.find("item") == std::string::npos)
      continue;
    auto bytes = zip.read_part_limited(name);
    if (!bytes) return std::unexpected(bytes.error().message());
    auto text = extract_mashup_text(*bytes);
    if (!text) return std::unexpected(text.error().message());
    if (!*text) continue;
    auto stream = decode_mashup_base64(**text);
    if (!stream) return std::unexpected(stream.error().message());
    return std::optional<std::string>(std::move(*stream));
  }
  return std::nullopt;
}

}  // namespace


std::vector<fs::path> corpus_query_files() {
  std::vector<fs::path> files;
  const fs::path root = corpus_dir();
  for (const char* folder : {"pq", "pbixray", "pbit"}) {
    const fs::path dir = root / folder;
    // Skipping an absent folder keeps the directory iterator from throwing, so a missing corpus
    // gives an empty list.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && is_query_file(entry.path())) files.push_back(entry.path());
  }
  if (fs::is_regular_file(root / "calamine" / "pivots.xlsx"))
    files.push_back(root / "calamine" / "pivots.xlsx");
  // Directory iteration has no specified order; sorting makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::expected<std::optional<DataMashup>, std::string> read_corpus_mashup(const fs::path& path) {
  // The corpus keeps a few broken archives on purpose; they hold no mashup.
  auto zip = open_zip_container_file(path, ContainerLimits{});
  if (!zip) return std::nullopt;
  const std::string ext = path.extension().string();
  auto stream = find_stream(*zip, ext == ".pbix" || ext == ".pbit");
  if (!stream) return std::unexpected(stream.error());
  if (!*stream) return std::nullopt;
  auto raw = parse_framing(**stream);
  if (!raw) return std::unexpected(raw.error().message());
  NoDataProtectionDecryptor decryptor;
  auto mashup = build_data_mashup(*raw, decryptor);
  if (!mashup) return std::unexpected(mashup.error().message());
  return std::optional<DataMashup>(std::move(*mashup));
}

}  // namespace gridlark::testing
