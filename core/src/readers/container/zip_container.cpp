/*
 * Holds the bytes of a zip archive and gives out its entries by name through libzip, under limits
 * on entry count and sizes. The open functions place the bytes, then open_archive indexes the
 * names, walks the directory itself for local header offsets and refuses inconsistent archives. A
 * read passes check_readable, which tests encryption, header, method and limits before anything is
 * inflated, then open_entry and the reader. The package part functions first map the asked name to
 * the stored one. Whole and streamed reads have separate totals, and an entry has the same index
 * in libzip, names_ and local_header_offsets_.
 */
#include "core/src/readers/container/zip_container.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/saturating.h"
#include "core/src/readers/container/entry_consistency.h"

namespace gridlark {
namespace {

// The end-of-central-directory record alone is 22 bytes; libzip would open
// anything shorter, even an empty buffer, as an empty archive.
constexpr std::size_t kMinArchiveBytes = 22;
// Signatures as read_le returns them: the file bytes 50 4b 03 04 read as 0x04034b50.
constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndOfDirSig = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirSig = 0x06064b50;
// Fills local_header_offsets_ when the directory walk fails or disagrees with libzip's count;
// check_local_header then has nothing to check.
constexpr std::uint64_t kUnknownOffset = ~std::uint64_t{0};

constexpr const char* kPasswordRequired =
    "unsupported Zip archive: Password required to decrypt file";
constexpr const char* kInvalidLocalHeader = "invalid Zip archive: Invalid local file header";

// The first byte is the lowest: 2c 01 with width 2 gives 0x012c, or 300. The cast keeps bytes
// above 0x7f from sign-extending over the others. There is no range check, so the caller must know
// that `width` bytes lie within `b` at `at`; `width` may be at most 8.
std::uint64_t read_le(std::string_view b, std::uint64_t at, int width) {
  std::uint64_t v = 0;
  for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

// Subtracts instead of adding `at` and `len`, whose sum could wrap around for 64-bit values taken
// from the archive. With 100 bytes and `at` 90, a `len` of 10 fits and 11 does not.
bool fits(std::string_view b, std::uint64_t at, std::uint64_t len) {
  return at <= b.size() && len <= b.size() - at;
}

// Walks the central directory that starts at `cd_offset` and gives every
// entry's local header offset, or nothing when the directory does not read
// as `count` well-formed headers.
std::optional<std::vector<std::uint64_t>> walk_directory(std::string_view b,
                                                         std::uint64_t cd_offset,
                                                         std::uint64_t count) {
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = cd_offset;
  for (std::uint64_t entry = 0; entry < count; ++entry) {
    // `count` comes from the archive unchecked, so the vector grows only as headers are found, and
    // a count that is too large ends here at the first missing header.
    if (!fits(b, at, 46) || read_le(b, at, 4) != kCentralHeaderSig) return std::nullopt;
    const std::uint64_t name_len = read_le(b, at + 28, 2);
    const std::uint64_t extra_len = read_le(b, at + 30, 2);
    const std::uint64_t comment_len = read_le(b, at + 32, 2);
    // Each length is a 16-bit value, so their sum cannot overflow. Once this holds, the extra
    // field can be read below without further checks against `b`.
    if (!fits(b, at + 46, name_len + extra_len + comment_len)) return std::nullopt;
    std::uint64_t offset = read_le(b, at + 42, 4);
    if (offset == 0xffffffffu) {
      // The zip64 extra field lists, in order, only the fields whose 32-bit
      // slot is saturated.
      std::uint64_t skip = 0;
      // The uncompressed size comes first in the zip64 field, then the compressed size, then the
      // offset. With both sizes saturated the offset lies 16 bytes in; with neither, at the start.
      if (read_le(b, at + 24, 4) == 0xffffffffu) skip += 8;
      if (read_le(b, at + 20, 4) == 0xffffffffu) skip += 8;
      std::uint64_t extra = at + 46 + name_len;
      const std::uint64_t extra_end = extra + extra_len;
      while (extra + 4 <= extra_end) {
        const std::uint64_t id = read_le(b, extra, 2);
        const std::uint64_t len = read_le(b, extra + 2, 2);
        // A field that claims more than the extra data holds ends the search. The offset then
        // stays 0xffffffff and is left to check_local_header to judge.
        if (extra + 4 + len > extra_end) break;
        if (id == 0x0001 && skip + 8 <= len) {
          offset = read_le(b, extra + 4 + skip, 8);
          break;
        }
        extra += 4 + len;
      }
    }
    offsets.push_back(offset);
    at += 46 + name_len + extra_len + comment_len;
  }
  return offsets;
}

// Local header offsets in directory order (the order of libzip's indices).
std::optional<std::vector<std::uint64_t>> local_header_offsets(std::string_view b) {
  // Needs at least kMinArchiveBytes in `b`, which open_archive checks first; a shorter input would
  // wrap around. The record ends with a comment of up to 0xffff bytes, so it can start that much
  // before the last possible place.
  const std::uint64_t last = b.size() - kMinArchiveBytes;
  const std::uint64_t first = last > 0xffff ? last - 0xffff : 0;
  // Goes backwards over `last` down to `first`, both included: for 100 bytes, from 78 to 0.
  // Testing before the decrement lets the unsigned position stop at 0.
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (read_le(b, at, 4) != kEndOfDirSig) continue;
    std::uint64_t count = read_le(b, at + 10, 2);
    std::uint64_t cd_offset = read_le(b, at + 16, 4);
    // The zip64 locator takes the 20 bytes right before the record and holds the zip64 record's
    // offset at byte 8. If that record does not read, the 16-bit count and 32-bit offset above
    // stand.
    if (at >= 20 && read_le(b, at - 20, 4) == kZip64LocatorSig) {
      const std::uint64_t z64 = read_le(b, at - 20 + 8, 8);
      if (fits(b, z64, 56) && read_le(b, z64, 4) == kZip64EndOfDirSig) {
        count = read_le(b, z64 + 32, 8);
        cd_offset = read_le(b, z64 + 48, 8);
      }
    }
    // The signature can also occur by chance inside a comment, so a place whose directory does not
    // walk is passed over and the search goes on towards the front.
    if (auto offsets = walk_directory(b, cd_offset, count)) return offsets;
  }
  return std::nullopt;
}

// Codes that mean the bytes do not form a usable single-file archive become not_zip; any other
// failure keeps libzip's own text.
ContainerError map_open_error(int code, const std::string& text) {
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_EOF:
      return ContainerError::not_zip();
    default:
      return ContainerError::zip(text);
  }
}

// Copies the text, which belongs to the error object, so this must be called before
// zip_error_fini.
std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

// Makes names comparable that differ only in ASCII case or slash direction: "XL\Workbook.xml"
// becomes "xl/workbook.xml".
std::string fold_part_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = c == '\\' ? '/' : ascii_lower(c);
  return folded;
}

}  // namespace

// zip_discard closes the archive without writing and frees the source it took over, but not the
// bytes, which the source only borrows.
void ZipContainer::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }

ZipContainer::ZipContainer(ZipContainer&&) noexcept = default;
ZipContainer& ZipContainer::operator=(ZipContainer&&) noexcept = default;
ZipContainer::~ZipContainer() = default;

std::expected<ZipContainer, ContainerError> open_zip_container(std::vector<char> bytes,
                                                               ContainerLimits limits) {
  ZipContainer container;
  container.vector_bytes_ = std::move(bytes);
  // The view is taken after the vector has its final buffer. Moving the container later hands that
  // buffer over without copying, so the view stays valid.
  container.bytes_ = std::string_view(container.vector_bytes_.data(), container.vector_bytes_.size());
  return ZipContainer::open_archive(std::move(container), limits);
}

std::expected<ZipContainer, ContainerError> ZipContainer::open_archive(ZipContainer container,
                                                                      ContainerLimits limits) {
  // local_header_offsets relies on this minimum as well.
  if (container.bytes_.size() < kMinArchiveBytes) return std::unexpected(ContainerError::not_zip());
  container.limits_ = limits;

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads these bytes in place, so they must stay
  // where they are for as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(container.bytes_.data(),
                                                  container.bytes_.size(), 0, &error);
  if (source == nullptr) {
    ContainerError e = ContainerError::zip(error_text(&error));
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ContainerError e = map_open_error(zip_error_code_zip(&error), error_text(&error));
    zip_error_fini(&error);
    // libzip takes over the source only when the open succeeds; after a failure it still has to be
    // freed here.
    zip_source_free(source);
    return std::unexpected(e);
  }
  zip_error_fini(&error);
  container.archive_.reset(archive);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return std::unexpected(ContainerError::zip("cannot count archive entries"));
  const auto entries = static_cast<std::uint64_t>(count);
  // Checked before the reserves below, so the archive's own count cannot set how much is
  // allocated.
  if (entries > limits.max_entries) {
    return std::unexpected(ContainerError::too_many_entries(entries, limits.max_entries));
  }
  container.names_.reserve(entries);
  container.folded_names_.reserve(entries);
  for (std::uint64_t index = 0; index < entries; ++index) {
    // Raw names are the stored bytes without character set conversion, as the lookups in locate
    // expect. A name libzip cannot give becomes "", which keeps names_ in step with the indices.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    container.names_.emplace_back(name != nullptr ? name : "");
    container.folded_names_.emplace_back(fold_part_name(container.names_.back()), index);
  }
  // package_entry_name searches this list by halves, so it must be sorted; equal folded names end
  // up side by side.
  std::ranges::sort(container.folded_names_);
  // The local header check needs offsets libzip keeps to itself. When our
  // own walk of the directory disagrees with libzip's entry count the check
  // is skipped rather than refusing an archive libzip reads.
  auto offsets = local_header_offsets(container.bytes_);
  std::vector<EntrySpan> spans;
  if (offsets && offsets->size() == entries) {
    spans.reserve(entries);
    for (std::uint64_t index = 0; index < entries; ++index) {
      zip_stat_t st;
      zip_stat_init(&st);
      const bool sized = zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) == 0 &&
                         (st.valid & ZIP_STAT_COMP_SIZE) != 0;
      // A compressed size that libzip does not state counts as 0. The spans are built before the
      // offsets are moved away below.
      spans.push_back({(*offsets)[index], sized ? st.comp_size : 0});
    }
    container.local_header_offsets_ = std::move(*offsets);
  } else {
    container.local_header_offsets_.assign(entries, kUnknownOffset);
  }
  // Without a matching directory walk `spans` is empty here, while names_ is still complete.
  if (auto fault = find_inconsistent_entries(container.bytes_, container.names_, spans)) {
    return std::unexpected(ContainerError::zip(std::move(*fault)));
  }
  return container;
}

std::expected<ZipContainer, ContainerError> open_zip_container(std::string_view bytes,
                                                               ContainerLimits limits) {
  // Copies the bytes, so the caller's buffer need not outlive the container.
  return open_zip_container(std::vector<char>(bytes.begin(), bytes.end()), limits);
}

std::expected<ZipContainer, ContainerError> open_zip_container_file(
    const std::filesystem::path& path, ContainerLimits limits) {
  auto file = open_archive_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  ZipContainer container;
  container.file_ = std::move(*file);
  container.bytes_ = container.file_.bytes();
  return ZipContainer::open_archive(std::move(container), limits);
}

std::optional<std::uint64_t> ZipContainer::locate(std::string_view name) const {
  // libzip wants a terminated name; an embedded NUL can match no entry.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_ENC_RAW);
  // Names match byte for byte, case included; package_entry_name handles looser matches.
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::expected<std::string, ContainerError> ZipContainer::package_entry_name(
    std::string_view name) const {
  // An exact match wins, even when other entries differ from it only in case or slashes.
  if (locate(name)) return std::string(name);
  const std::string folded = fold_part_name(name);
  auto [first, last] = std::ranges::equal_range(
      folded_names_, folded, {}, &std::pair<std::string, std::uint64_t>::first);
  // An unknown name comes back unchanged rather than as an error, so the lookup that follows
  // reports it missing under the name that was asked for.
  if (first == last) return std::string(name);
  if (last - first > 1) {
    return std::unexpected(ContainerError::zip(fmt::format(
        "{} entries match the part name '{}' ignoring case", last - first, name)));
  }
  // The stored spelling, which locate can find: asked for "xl/workbook.xml", an archive holding
  // "XL\Workbook.xml" gives the latter.
  return names_[first->second];
}

// Reads only the directory's statements: the local header is not checked and nothing is inflated.
std::optional<ZipEntryInfo> ZipContainer::entry_info(std::string_view name) const {
  const auto index = locate(name);
  if (!index) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), *index, ZIP_FL_ENC_RAW, &st) != 0) return std::nullopt;
  return ZipEntryInfo{.uncompressed_size = st.size,
                      .encrypted = st.encryption_method != ZIP_EM_NONE,
                      .crc32 = st.crc};
}

std::optional<StoredEntry> ZipContainer::stored_entry(std::string_view name) const {
  const auto index = locate(name);
  if (!index) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), *index, ZIP_FL_ENC_RAW, &st) != 0) return std::nullopt;
  constexpr auto kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  // Every field copied into the result must have been stated by libzip, and encrypted data is not
  // handed out.
  if (st.encryption_method != ZIP_EM_NONE || (st.valid & kNeeded) != kNeeded) return std::nullopt;
  const auto header = check_local_header(*index);
  // A header value of 0 means the data's place is unknown, so there is nothing to cut out. The
  // data returned below is still compressed by `method`.
  if (!header || *header == 0 || !fits(bytes_, *header, st.comp_size)) return std::nullopt;
  return StoredEntry{.method = st.comp_method,
                     .uncompressed_size = st.size,
                     .crc32 = st.crc,
                     .data = bytes_.substr(static_cast<std::size_t>(*header), static_cast<std::size_t>(st.comp_size))};
}

// Gives the offset of the entry's data, or 0 when its local header offset is unknown. A real
// result is at least 30, so 0 cannot be mistaken for one.
std::expected<std::uint64_t, std::string> ZipContainer::check_local_header(
    std::uint64_t index) const {
  const std::uint64_t at = local_header_offsets_[index];
  if (at == kUnknownOffset) return 0;
  // Tests the signature's four bytes before the whole 30, so a wrong offset and a header cut off
  // by the end of the input give different messages.
  if (!fits(bytes_, at, 4) || read_le(bytes_, at, 4) != kLocalHeaderSig) {
    return std::unexpected(kInvalidLocalHeader);
  }
  if (!fits(bytes_, at, 30)) {
    return std::unexpected("unexpected end of file while reading the local file header");
  }
  // Uses the local header's own name and extra lengths, since its extra field may differ from the
  // directory's. A header at 100 with a 19-byte name and 4 extra bytes puts the data at 153.
  return at + 30 + read_le(bytes_, at + 26, 2) + read_le(bytes_, at + 28, 2);
}

// Tests that the part exists and could be read, without inflating it or counting it towards a
// total. A missing part gives not_opc, whereas a name that several entries match gives a zip
// error.
std::expected<void, ContainerError> ZipContainer::check_content_types() const {
  constexpr std::string_view kName = "[Content_Types].xml";
  auto entry_name = package_entry_name(kName);
  if (!entry_name) return std::unexpected(std::move(entry_name.error()));
  const auto index = locate(*entry_name);
  if (!index) return std::unexpected(ContainerError::not_opc());
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), *index, ZIP_FL_ENC_RAW, &st) != 0) {
    return std::unexpected(ContainerError::zip(zip_strerror(archive_.get())));
  }
  if (st.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(ContainerError::zip(kPasswordRequired));
  }
  if (auto header = check_local_header(*index); !header) {
    return std::unexpected(ContainerError::zip(header.error()));
  }
  // The limit for parts read whole applies; a size equal to it passes.
  if (st.size > limits_.max_part_uncompressed_bytes) {
    return std::unexpected(ContainerError::part_too_large(
        std::string(kName), st.size, limits_.max_part_uncompressed_bytes));
  }
  return {};
}

// Changes no total: it only tests whether the stated size would still fit, and count_read adds it
// separately. `streamed` selects both the limits and the running total to compare with.
std::expected<detail::EntryRef, ContainerError> ZipContainer::check_readable(
    std::string_view name, bool streamed) const {
  const auto index = locate(name);
  if (!index) return std::unexpected(ContainerError::file_not_found(std::string(name)));
  const std::string path(name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), *index, ZIP_FL_ENC_RAW, &st) != 0) {
    return std::unexpected(ContainerError::zip_read(path, zip_strerror(archive_.get())));
  }
  if (st.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(ContainerError::zip_read(path, kPasswordRequired));
  }
  const auto header = check_local_header(*index);
  if (!header) return std::unexpected(ContainerError::zip_read(path, header.error()));
  // libzip would also inflate bzip2, xz and others; a workbook uses neither.
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
    return std::unexpected(ContainerError::zip_read(
        path, fmt::format("unsupported Zip archive: Compression method not supported ({})",
                          st.comp_method)));
  }
  const std::uint64_t size = st.size;
  const std::uint64_t part_limit = streamed ? limits_.max_streamed_part_uncompressed_bytes
                                            : limits_.max_part_uncompressed_bytes;
  if (size > part_limit) {
    return std::unexpected(ContainerError::part_too_large(path, size, part_limit));
  }
  const std::uint64_t total_limit = streamed ? limits_.max_streamed_total_uncompressed_bytes
                                             : limits_.max_total_uncompressed_bytes;
  // The saturating sum keeps a huge stated size from wrapping around to a small total. With 90
  // read and a limit of 100, a part of 10 passes and one of 11 is refused.
  if (saturating_add(streamed ? total_streamed_ : total_read_, size) > total_limit) {
    return std::unexpected(ContainerError::total_too_large(total_limit));
  }
  detail::EntryRef entry{*index, size, path, std::nullopt};
  const std::uint64_t data_at = *header;
  // The compressed bytes are passed along only when their place, size and checksum are known and
  // they lie wholly inside the archive. Otherwise `deflated` stays empty and the reader gets just
  // libzip's handle.
  if (st.comp_method == ZIP_CM_DEFLATE && data_at != 0 && (st.valid & ZIP_STAT_COMP_SIZE) &&
      (st.valid & ZIP_STAT_CRC) && fits(bytes_, data_at, st.comp_size)) {
    // The last value tells whether the bytes come from file_ rather than from vector_bytes_.
    entry.deflated = detail::DeflatedData{bytes_.data() + data_at, static_cast<std::size_t>(st.comp_size),
                                          st.crc, file_.bytes().data() != nullptr};
  }
  return entry;
}

std::expected<detail::EntryReader, ContainerError> ZipContainer::open_entry(
    const detail::EntryRef& entry) const {
  // Flags of 0 make libzip deliver inflated data. The handle depends on archive_, so it is usable
  // only while that archive is open.
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, 0);
  if (file == nullptr) {
    zip_error_t* error = zip_get_error(archive_.get());
    if (zip_error_code_zip(error) == ZIP_ER_NOENT) {
      return std::unexpected(ContainerError::file_not_found(entry.path));
    }
    return std::unexpected(ContainerError::zip_read(entry.path, error_text(error)));
  }
  return detail::EntryReader(file, entry.path, entry.size, entry.deflated);
}

void ZipContainer::count_read(std::uint64_t size, bool streamed) {
  std::uint64_t& total = streamed ? total_streamed_ : total_read_;
  total = saturating_add(total, size);
}

std::expected<std::string, ContainerError> ZipContainer::read_part_limited(std::string_view name) {
  auto entry = check_readable(name, false);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto reader = open_entry(*entry);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto bytes = reader->read_all();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Counted only after the whole read succeeded, so a failed part uses up nothing of the total.
  count_read(entry->size, false);
  return bytes;
}

// Leaves total_read_ as it is, yet check_readable still refuses a part that would not fit beside
// what was already counted.
std::expected<std::string, ContainerError> ZipContainer::read_part_uncounted(std::string_view name) {
  auto entry = check_readable(name, false);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto reader = open_entry(*entry);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return reader->read_all();
}

std::expected<PartStream, ContainerError> ZipContainer::stream_part(std::string_view name) {
  auto entry = check_readable(name, true);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto reader = open_entry(*entry);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // Nothing is added to total_streamed_ here; the stream receives the container along with the
  // entry and its reader.
  return PartStream(*this, std::move(*entry), std::move(*reader));
}

std::expected<std::string, ContainerError> ZipContainer::read_package_part(std::string_view name) {
  auto entry_name = package_entry_name(name);
  if (!entry_name) return std::unexpected(std::move(entry_name.error()));
  // The name is now the stored spelling, so the exact lookup finds it; a missing part fails there
  // with file_not_found.
  return read_part_limited(*entry_name);
}

// Resolves the name as read_package_part does, but the part then falls under the streamed limits.
std::expected<PartStream, ContainerError> ZipContainer::stream_package_part(std::string_view name) {
  auto entry_name = package_entry_name(name);
  if (!entry_name) return std::unexpected(std::move(entry_name.error()));
  return stream_part(*entry_name);
}

}  // namespace gridlark
