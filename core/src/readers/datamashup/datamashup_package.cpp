/*
 * Pulls the package XML, the main section and the embedded sections out of the package-parts
 * archive in one pass over its entries. Entries are matched by normalised name but read by raw
 * name, and a single ReadBudget is charged with the recorded size before each read, in the outer
 * archive and in nested ones. Results have two layers: an error in the expected ends the whole
 * parse, while an empty optional means that this piece is unusable and lets the caller decide.
 * Nesting is followed one level deep.
 */
#include "core/src/readers/datamashup/datamashup_package.h"

#include <limits>
#include <optional>
#include <utility>

#include "core/src/model/common/saturating.h"
#include "core/src/model/common/utf8.h"
#include "core/src/readers/container/zip_container.h"

namespace gridlark {

namespace {

// Borrows the bytes without copying, so the view must not outlive them.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr std::string_view kPackageXml = "Config/Package.xml";
constexpr std::string_view kMainSection = "Formulas/Section1.m";
constexpr std::string_view kContentFolder = "Content/";
// A loose embedded package: "Content/<name>/Formulas/Section1.m".
constexpr std::string_view kLooseSectionSuffix = "/Formulas/Section1.m";

using Error = DataMashupError;

std::string strip_utf8_bom(std::string text) {
  text.erase(0, utf8_bom_size(text));
  return text;
}

// Gets the name before normalisation, so both separators have to be tested.
bool is_folder(std::string_view raw_name) {
  return !raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\');
}

// None when the bytes cannot be opened as an archive (the caller decides:
// the outer archive is then FramingInvalid, a nested one is dropped), except
// over the entry limit: that is a bomb, not damage.
std::expected<std::optional<ZipContainer>, Error> open_archive(std::string_view bytes,
                                                               const ContainerLimits& limits) {
  auto zip = open_zip_container(bytes, limits);
  if (zip) return std::optional<ZipContainer>(std::move(*zip));
  // For this kind, the size field of the container error holds the entry count, not bytes.
  if (zip.error().kind == ContainerError::Kind::TooManyEntries)
    return std::unexpected(Error::inner_too_many_entries(zip.error().size, zip.error().limit));
  return std::optional<ZipContainer>();
}

// The limits over every part read from one package-parts section.
class ReadBudget {
 public:
  // Keeps a reference, so the limits must outlive the budget.
  explicit ReadBudget(const ContainerLimits& limits) : limits_(limits) {}

  // Charges `size` bytes of the part `path` before it is read.
  std::expected<void, Error> charge(const std::string& path, std::uint64_t size) {
    // Tested before the total, so a part that breaks both limits is reported as too large by
    // itself. A size equal to the limit passes.
    if (size > limits_.max_part_uncompressed_bytes)
      return std::unexpected(
          Error::inner_part_too_large(path, size, limits_.max_part_uncompressed_bytes));
    // A saturating sum stays at the maximum, where a plain one could wrap round to a small total
    // and pass. With a limit of 5000 and 4937 already charged, 63 more bytes are accepted and 64
    // are refused.
    const std::uint64_t total = saturating_add(total_, size);
    if (total > limits_.max_total_uncompressed_bytes)
      return std::unexpected(Error::inner_total_too_large(limits_.max_total_uncompressed_bytes));
    total_ = total;
    return {};
  }

 private:
  const ContainerLimits& limits_;
  std::uint64_t total_ = 0;
};

// Charges and reads one entry whole.
std::expected<std::optional<std::string>, Error> read_charged(ZipContainer& zip,
                                                              const std::string& raw_name,
                                                              const std::string& path,
                                                              ReadBudget& budget) {
  // The raw name finds the entry; the normalised path only labels a size error.
  const std::optional<ZipEntryInfo> info = zip.entry_info(raw_name);
  if (!info) return std::unexpected(Error::framing_invalid());
  if (auto charged = budget.charge(path, info->uncompressed_size); !charged)
    return std::unexpected(charged.error());
  auto bytes = zip.read_part_limited(raw_name);
  // The charge is not given back when the read fails, so unreadable entries still use up the
  // budget.
  if (!bytes) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*bytes));
}

// A required part: unreadable or not UTF-8 is FramingInvalid.
std::expected<std::string, Error> read_entry_text(ZipContainer& zip, const std::string& raw_name,
                                                  const std::string& path, ReadBudget& budget) {
  auto bytes = read_charged(zip, raw_name, path, budget);
  if (!bytes) return std::unexpected(bytes.error());
  // The empty optional has to be ruled out first, because the UTF-8 test dereferences it.
  if (!*bytes || !is_valid_utf8(**bytes)) return std::unexpected(Error::framing_invalid());
  return std::move(**bytes);
}

// The section document of a nested package archive, if it has a readable one.
std::expected<std::optional<std::string>, Error> nested_section(const std::string& archive_bytes,
                                                                const std::string& outer_path,
                                                                const ContainerLimits& limits,
                                                                ReadBudget& budget) {
  auto opened = open_archive(archive_bytes, limits);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return std::optional<std::string>();
  ZipContainer& nested = **opened;
  for (const std::string& raw_name : nested.entry_names()) {
    // The first entry that normalises to the section name settles the result: every path after
    // this line returns, even if the text is unreadable.
    if (is_folder(raw_name) || normalize_mashup_part_path(raw_name) != kMainSection) continue;
    // Charged like any other part: the outer entry's size covers only the
    // compressed archive, not what its section expands to.
    auto bytes =
        read_charged(nested, raw_name, outer_path + "/" + std::string(kMainSection), budget);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes || !is_valid_utf8(**bytes)) return std::optional<std::string>();
    return std::optional<std::string>(strip_utf8_bom(std::move(**bytes)));
  }
  return std::optional<std::string>();
}

bool has_embedded(const std::vector<EmbeddedContent>& contents, std::string_view name) {
  for (const EmbeddedContent& content : contents)
    if (content.name == name) return true;
  return false;
}

}  // namespace

std::string normalize_mashup_part_path(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::expected<PackageParts, DataMashupError> parse_package_parts(
    std::span<const std::uint8_t> bytes, const ContainerLimits& limits) {
  auto opened = open_archive(as_chars(bytes), limits);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return std::unexpected(Error::framing_invalid());
  ZipContainer& zip = **opened;

  // Created once per call and passed down by reference, which is what makes the total run across
  // nested archives.
  ReadBudget budget(limits);
  std::optional<std::string> package_xml;
  std::optional<std::string> main_section;
  std::vector<EmbeddedContent> embedded;
  for (const std::string& raw_name : zip.entry_names()) {
    if (is_folder(raw_name)) continue;
    const std::string path = normalize_mashup_part_path(raw_name);
    // The first match wins. A later entry such as "/Config/Package.xml" normalises to the same
    // path but fits no branch, so it is neither read nor charged.
    if (!package_xml && path == kPackageXml) {
      auto text = read_entry_text(zip, raw_name, path, budget);
      if (!text) return std::unexpected(text.error());
      // Stored with any byte-order mark it has, unlike the section documents.
      package_xml = std::move(*text);
    } else if (!main_section && path == kMainSection) {
      auto text = read_entry_text(zip, raw_name, path, budget);
      if (!text) return std::unexpected(text.error());
      main_section = strip_utf8_bom(std::move(*text));
    } else if (path.starts_with(kContentFolder)) {
      // Everything below the content folder is read and charged, as its name does not tell whether
      // it is an archive.
      auto entry = read_charged(zip, raw_name, path, budget);
      if (!entry) return std::unexpected(entry.error());
      if (!*entry) continue;  // unreadable embedded content is dropped, still charged
      std::string& data = **entry;
      if (path.size() >= kLooseSectionSuffix.size() && path.ends_with(kLooseSectionSuffix)) {
        // The name is the path without the 20-character suffix: "Content/x/Formulas/Section1.m"
        // has 29 characters and leaves the first 9, "Content/x".
        std::string name = path.substr(0, path.size() - kLooseSectionSuffix.size());
        // The first section of a name is kept; later ones, and text that is not UTF-8, are skipped
        // without an error.
        if (has_embedded(embedded, name) || !is_valid_utf8(data)) continue;
        embedded.push_back({std::move(name), strip_utf8_bom(std::move(data))});
      } else {
        // Content that is no archive, such as a text file, comes back as an empty optional and
        // leaves no trace. A section that is found is listed under the full path of its archive,
        // extension included.
        auto section = nested_section(data, path, limits, budget);
        if (!section) return std::unexpected(section.error());
        if (*section) embedded.push_back({path, std::move(**section)});
      }
    }
  }
  // Tested after the loop because the entries may come in any order. A limit exceeded on the way
  // is therefore reported ahead of a missing part.
  if (!package_xml || !main_section) return std::unexpected(Error::framing_invalid());
  return PackageParts{std::move(*package_xml), std::move(*main_section), std::move(embedded)};
}

}  // namespace gridlark
