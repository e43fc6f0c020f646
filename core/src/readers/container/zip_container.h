// A ZIP archive in memory or mapped from a file, read under `ContainerLimits`.
//
// libzip reads the central directory and inflates entries, but it is trusted
// with nothing that decides safety: the entry count, the recorded sizes, the
// compression method (only stored and DEFLATE are accepted), the local header
// signature and the number of bytes an entry really yields are all checked
// here. Every entry is read through a bounded read that never accepts more
// bytes than the entry's recorded uncompressed size, so an archive whose
// directory lies about its sizes cannot expand past the limits.
//
// Example:
//   auto zip = open_zip_container_file("book.xlsx", ContainerLimits{});
//   if (!zip) return std::unexpected(zip.error());
//   auto bytes = zip->read_part_limited("xl/workbook.xml");
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/readers/container/archive_file.h"
#include "core/src/readers/container/container_error.h"
#include "core/src/readers/container/entry_reader.h"
#include "core/src/readers/container/part_stream.h"

struct zip;

namespace gridlark {

// What the directory records about one entry, without reading it.
struct ZipEntryInfo {
  std::uint64_t uncompressed_size = 0;
  bool encrypted = false;
  std::uint32_t crc32 = 0;  // as recorded, not checked
};

// An entry as the archive stores it: its method, recorded size and checksum,
// and its data still compressed. Two entries equal in all of these inflate
// to the same bytes, which a reader can tell without inflating either.
struct StoredEntry {
  std::uint16_t method = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
  std::string_view data;  // compared by content

  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

class ZipContainer {
 public:
  ZipContainer(ZipContainer&&) noexcept;
  ZipContainer& operator=(ZipContainer&&) noexcept;
  ~ZipContainer();

  // The whole uncompressed bytes of the entry named exactly `name`
  // (case-sensitive, whole name). Adds the entry's size to `total_read` on
  // success only; the container stays usable after any error.
  // Errors:
  //  - FileNotFound (path = name) when no entry has exactly that name;
  //  - ZipRead when the entry is encrypted, its local header is invalid, its
  //    compression method is neither stored nor DEFLATE, its data is corrupt
  //    (a checksum mismatch included), or it yields more or fewer bytes than
  //    its recorded size;
  //  - PartTooLarge when the recorded size exceeds max_part_uncompressed_bytes;
  //  - TotalTooLarge when total_read plus the recorded size would exceed
  //    max_total_uncompressed_bytes.
  [[nodiscard]] std::expected<std::string, ContainerError> read_part_limited(
      std::string_view name);

  // read_part_limited without adding the entry's size to total_read: for
  // a part that is checked but is not content (the content types).
  [[nodiscard]] std::expected<std::string, ContainerError> read_part_uncounted(
      std::string_view name);

  // The same entry as a stream of pieces (see part_stream.h), for parts too
  // large to want whole in memory. Every check read_part_limited makes
  // before reading is made here, with the same errors, but against the
  // streamed limits and the streamed total: PartTooLarge above
  // max_streamed_part_uncompressed_bytes, TotalTooLarge when the streamed
  // total would exceed max_streamed_total_uncompressed_bytes. The errors of
  // the read itself come from the stream, and its size counts (in the
  // streamed total) once it has ended. The container must outlive the stream.
  [[nodiscard]] std::expected<PartStream, ContainerError> stream_part(std::string_view name);

  // The entry name to read for the package part `name`. Package part names
  // compare ignoring ASCII case, and some writers store "\\" as the folder
  // separator: `name` itself when an entry has exactly that name, else the
  // one entry whose name matches ignoring ASCII case with "\\" read as "/",
  // else `name` (so that reading it gives FileNotFound).
  // Errors: Zip when several entries match that way.
  [[nodiscard]] std::expected<std::string, ContainerError> package_entry_name(
      std::string_view name) const;

  // read_part_limited and stream_part of the entry package_entry_name gives
  // for `name`, with its errors too.
  [[nodiscard]] std::expected<std::string, ContainerError> read_package_part(
      std::string_view name);
  [[nodiscard]] std::expected<PartStream, ContainerError> stream_package_part(
      std::string_view name);

  // The directory's record of the entry named exactly `name`, or none.
  std::optional<ZipEntryInfo> entry_info(std::string_view name) const;
  bool contains(std::string_view name) const { return entry_info(name).has_value(); }
  // The stored form of the entry named exactly `name`, pointing into the
  // archive's bytes; none when it is absent, encrypted, or its data does not
  // lie whole where its local header says.
  std::optional<StoredEntry> stored_entry(std::string_view name) const;

  std::uint64_t entry_count() const { return names_.size(); }
  // Entry names in directory order (raw bytes as stored).
  const std::vector<std::string>& entry_names() const { return names_; }

  const ContainerLimits& limits() const { return limits_; }
  // Sum of the sizes of every part read whole successfully so far.
  std::uint64_t total_read() const { return total_read_; }
  // Sum of the sizes of every streamed part that has ended so far.
  std::uint64_t total_streamed() const { return total_streamed_; }

  // The check a workbook package needs before anything is read: the entry
  // of the package part "[Content_Types].xml" (found as package_entry_name
  // finds it) must exist, be unencrypted, have a valid local
  // header and a recorded size within the per-part limit. Reads nothing and
  // leaves total_read unchanged.
  // Errors: NotOpcPackage when it is absent; Zip when several entries match,
  // when it is encrypted or its local header is invalid; PartTooLarge when its recorded size exceeds
  // max_part_uncompressed_bytes.
  [[nodiscard]] std::expected<void, ContainerError> check_content_types() const;

 private:
  friend std::expected<ZipContainer, ContainerError> open_zip_container(std::vector<char>,
                                                                      ContainerLimits);
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  friend std::expected<ZipContainer, ContainerError> open_zip_container_file(
      const std::filesystem::path&, ContainerLimits);
  friend class PartStream;
  ZipContainer() = default;
  // The checks before an entry is read (existence, encryption, local header,
  // method, both size limits), giving the entry to read.
  std::expected<detail::EntryRef, ContainerError> check_readable(std::string_view name,
                                                                 bool streamed) const;
  std::expected<detail::EntryReader, ContainerError> open_entry(
      const detail::EntryRef& entry) const;
  // Adds a part that was read to its total (saturating).
  void count_read(std::uint64_t size, bool streamed);
  std::optional<std::uint64_t> locate(std::string_view name) const;
  // The offset of the entry's data, or the reason its local header is bad.
  std::expected<std::uint64_t, std::string> check_local_header(std::uint64_t index) const;

  static std::expected<ZipContainer, ContainerError> open_archive(ZipContainer container,
                                                                  ContainerLimits limits);

  // libzip reads from `bytes_` in place: the archive handed over as a
  // vector or mapped from a file (both keep their buffer on move).
  std::vector<char> vector_bytes_;
  ArchiveFile file_;
  std::string_view bytes_;
  std::unique_ptr<zip, ArchiveCloser> archive_;
  std::vector<std::string> names_;
  std::vector<std::uint64_t> local_header_offsets_;
  // Every entry name in its folded form (ASCII lower case, "\\" as "/"),
  // sorted, with the entry's index.
  std::vector<std::pair<std::string, std::uint64_t>> folded_names_;
  ContainerLimits limits_;
  std::uint64_t total_read_ = 0;
  std::uint64_t total_streamed_ = 0;
};

// Opens an archive over bytes in memory (taken over).
// Errors: NotZipContainer for fewer than 22 bytes, a missing or inconsistent
// directory, or an unsupported (multi-disk) archive; Zip for two entries
// whose names are equal ignoring ASCII case, entries that overlap or a local
// header that names its entry otherwise, and any other archive reader
// failure; TooManyEntries when the entry count exceeds
// limits.max_entries (exactly max_entries is accepted).
[[nodiscard]] std::expected<ZipContainer, ContainerError> open_zip_container(
    std::vector<char> bytes, ContainerLimits limits);

// Copies `bytes` and opens them as above (for archives nested in a part).
[[nodiscard]] std::expected<ZipContainer, ContainerError> open_zip_container(
    std::string_view bytes, ContainerLimits limits);

// Maps the file (see archive_file.h: only a regular file, and only once its
// end record and the start of its directory are checked), then opens it as
// above; only the directory and the entries read are ever touched. A failure
// to read the file is Io with the operating system's error.
[[nodiscard]] std::expected<ZipContainer, ContainerError> open_zip_container_file(
    const std::filesystem::path& path, ContainerLimits limits);

}  // namespace gridlark
