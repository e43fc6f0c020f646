/*
 * Looks for conflicts in two stages and returns at the first one. Names go through a map keyed by
 * their lower-cased form; then each local header is read from the archive bytes to compare its
 * name and work out its extent, and the sorted extents are searched for overlap.
 */
#include "core/src/readers/container/entry_consistency.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

constexpr std::uint64_t kLocalHeaderBytes = 30;

std::uint64_t read_le16(std::string_view b, std::uint64_t at) {
  return static_cast<unsigned char>(b[at]) | (std::uint64_t{static_cast<unsigned char>(b[at + 1])} << 8);
}

// Testing `at` first keeps the subtraction from wrapping: of 100 bytes, at 90 and len 11 fail,
// since 11 > 10.
bool fits(std::string_view b, std::uint64_t at, std::uint64_t len) {
  return at <= b.size() && len <= b.size() - at;
}

}  // namespace

std::optional<std::string> find_inconsistent_entries(std::string_view archive,
                                                     std::span<const std::string> names,
                                                     std::span<const EntrySpan> spans) {
  // Part names compare ignoring ASCII case, so two entries that differ
  // only in case name one part twice: which one a reader takes would depend
  // on how it looks the name up.
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(names.size());
  for (std::size_t index = 0; index < names.size(); ++index) {
    const auto [at, inserted] = seen.emplace(ascii_lower(names[index]), index);
    if (inserted) continue;
    const std::string& first = names[at->second];
    if (first == names[index]) return fmt::format("two entries are named '{}'", first);
    return fmt::format("entries '{}' and '{}' differ only in case", first, names[index]);
  }

  // Each entry's extent: its local header, its name and extra field, its data.
  struct Extent {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t index;
  };
  std::vector<Extent> extents;
  extents.reserve(spans.size());
  for (std::size_t index = 0; index < spans.size(); ++index) {
    const std::uint64_t at = spans[index].local_header_offset;
    if (!fits(archive, at, kLocalHeaderBytes)) continue;
    // Both length fields lie inside the 30 bytes just checked, so these reads stay in bounds.
    const std::uint64_t name_len = read_le16(archive, at + 26);
    const std::uint64_t extra_len = read_le16(archive, at + 28);
    if (!fits(archive, at + kLocalHeaderBytes, name_len)) continue;
    const std::string_view local = archive.substr(at + kLocalHeaderBytes, name_len);
    if (local != names[index]) {
      return fmt::format("the local header of entry '{}' names it '{}'", names[index], local);
    }
    // Cannot wrap: `at` lies within the archive and each length is at most 65535.
    const std::uint64_t data = at + kLocalHeaderBytes + name_len + extra_len;
    const std::uint64_t size = spans[index].compressed_size;
    // The recorded size may be any 64-bit value, so the end saturates; a wrapped, small end would
    // hide an overlap.
    extents.push_back({at, size > ~std::uint64_t{0} - data ? ~std::uint64_t{0} : data + size, index});
  }
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  // Neighbours suffice: if each extent ends by the next one's begin, no two further apart can
  // meet. Touching is allowed, as with an end of 80 and a begin of 80.
  for (std::size_t k = 1; k < extents.size(); ++k) {
    if (extents[k].begin < extents[k - 1].end) {
      return fmt::format("entries '{}' and '{}' overlap", names[extents[k - 1].index],
                         names[extents[k].index]);
    }
  }
  return std::nullopt;
}

}  // namespace gridlark
