/*
 * Walks the archive's entry names and takes each candidate through text extraction, Base64
 * decoding and splitting into a RawDataMashup. The first failure ends the walk, even when a
 * DataMashup was already found.
 */
#include "core/src/readers/excel_open_xml/workbook_mashup.h"

#include "core/src/readers/datamashup/datamashup_error.h"

namespace gridlark {

bool is_mashup_candidate(std::string_view name) {
  return name.size() >= 10 && name.starts_with("customXml/") && name.ends_with(".xml") &&
         name.find("item") != std::string_view::npos;
}

std::expected<std::optional<RawDataMashup>, PackageError> read_workbook_mashup(
    ZipContainer& container) {
  std::optional<RawDataMashup> found;
  const std::vector<std::string> names = container.entry_names();
  for (const std::string& name : names) {
    if (!is_mashup_candidate(name)) continue;
    auto bytes = container.read_part_limited(name);
    if (!bytes) return std::unexpected(PackageError::read_part_failed(name, bytes.error().message()));
    auto part_error = [&](const DataMashupError& e) {
      return std::unexpected(PackageError::data_mashup_part_error(name, e));
    };
    auto text = extract_mashup_text(*bytes);
    if (!text) return part_error(text.error());
    // An item without DataMashup text is ordinary custom XML, so it is passed over rather than
    // refused.
    if (!*text) continue;
    auto decoded = decode_mashup_base64(**text);
    if (!decoded) return part_error(decoded.error());
    auto raw = parse_framing(*decoded);
    if (!raw) return part_error(raw.error());
    // Checked only after this part has decoded and split, so a damaged second DataMashup reports
    // its own error instead.
    if (found) return part_error(DataMashupError::framing_invalid());
    found = std::move(*raw);
  }
  return found;
}

}  // namespace gridlark
