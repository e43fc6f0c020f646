#include "core/src/readers/vba/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/model/workbook/name_order.h"
#include "core/src/readers/vba/glib_quiet.h"

namespace gridlark {
namespace {

using Kind = CompoundFileError::Kind;

// A storage lists every child once. A VBA storage holds a stream per module
// and a few of its own; more children than this is not a project, and the
// library's child list is walked per index, so the bound keeps that walk
// small.
constexpr int kMaxChildren = 8192;
// Streams are read in pieces: the library serves short reads best.
constexpr std::size_t kReadPiece = std::size_t{1} << 16;

// The library reads the directory tree recursively and keeps each
// storage's children in a sorted list, so a directory of many entries costs
// it quadratic time and, in a chain of siblings, overflows the stack (at
// about 60000 entries). Real projects have a few hundred; the directory is
// measured before the library sees it.
constexpr std::uint64_t kMaxDirectoryEntries = 16384;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int n = 3; n >= 0; --n) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(n)]);
  }
  return value;
}

// The sector shift of a compound file's header (sectors of 512 or 4096
// bytes); none for bytes without the file's signature, too short for a
// header, or with another shift, which are left to the library to refuse.
std::optional<unsigned> sector_shift(std::string_view bytes) {
  constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (bytes.size() < 512 || bytes.substr(0, 8) != kSignature) return std::nullopt;
  const unsigned shift = static_cast<unsigned char>(bytes[0x1E]) |
                         (static_cast<unsigned>(static_cast<unsigned char>(bytes[0x1F])) << 8);
  if (shift != 9 && shift != 12) return std::nullopt;
  return shift;
}

// True when the directory's sector chain provably holds more than
// kMaxDirectoryEntries entries (a chain that loops counts without end). A
// header or table that does not make sense is left to the library to
// refuse.
bool directory_too_large(std::string_view bytes) {
  const std::optional<unsigned> shift = sector_shift(bytes);
  if (!shift) return false;
  const std::size_t sector_size = std::size_t{1} << *shift;
  if (bytes.size() < 2 * sector_size) return false;
  const std::size_t sectors = bytes.size() / sector_size - 1;  // after the header sector
  const std::size_t per_fat_sector = sector_size / 4;
  auto sector_at = [&](std::uint32_t sector) { return (std::size_t{sector} + 1) << *shift; };

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t index = 0; index < 109; ++index) {
    fat_sectors.push_back(read_u32(bytes, 0x4C + index * 4));
  }
  std::uint32_t difat = read_u32(bytes, 0x44);
  const std::size_t max_hops = std::min<std::size_t>(read_u32(bytes, 0x48),
                                                     sectors / (per_fat_sector - 1) + 1);
  for (std::size_t hops = 0; difat < sectors && hops < max_hops; ++hops) {
    const std::size_t base = sector_at(difat);
    for (std::size_t index = 0; index + 1 < per_fat_sector; ++index) {
      fat_sectors.push_back(read_u32(bytes, base + index * 4));
    }
    difat = read_u32(bytes, base + (per_fat_sector - 1) * 4);
  }

  const std::uint64_t entries_per_sector = sector_size / 128;
  std::uint64_t entries = 0;
  std::uint32_t sector = read_u32(bytes, 0x30);
  while (sector != kEndOfChain) {
    if (sector >= sectors) return false;
    entries += entries_per_sector;
    if (entries > kMaxDirectoryEntries) return true;
    const std::size_t fat_index = sector / per_fat_sector;
    if (fat_index >= fat_sectors.size() || fat_sectors[fat_index] >= sectors) return false;
    sector = read_u32(bytes, sector_at(fat_sectors[fat_index]) + (sector % per_fat_sector) * 4);
  }
  return false;
}

// The root entry has no siblings, yet the library reads the entries its
// sibling fields name, before the root's children, as entries of no
// storage: it never frees them, and an entry it read there is skipped where
// the tree itself names it. Given a root with siblings, it reads a copy
// whose root has none; null when the root has none already, or when the
// bytes hold no header the library would read.
std::unique_ptr<const std::string> without_root_siblings(std::string_view bytes) {
  constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
  constexpr std::size_t kLeftSibling = 0x44;
  constexpr std::size_t kRightSibling = 0x48;
  const std::optional<unsigned> shift = sector_shift(bytes);
  if (!shift) return nullptr;
  const std::uint64_t root = (std::uint64_t{read_u32(bytes, 0x30)} + 1) << *shift;
  if (root + 128 > bytes.size()) return nullptr;
  const std::size_t at = static_cast<std::size_t>(root);
  if (read_u32(bytes, at + kLeftSibling) == kNoStream && read_u32(bytes, at + kRightSibling) == kNoStream) {
    return nullptr;
  }
  std::string copy(bytes);
  for (const std::size_t field : {kLeftSibling, kRightSibling}) copy.replace(at + field, 4, 4, '\xFF');
  return std::make_unique<const std::string>(std::move(copy));
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using InputRef = std::unique_ptr<GsfInput, ObjectUnref>;
using InfileRef = std::unique_ptr<GsfInfile, ObjectUnref>;

// A stream child of the library's compound-file reader reports no child
// count; a storage reports zero or more.
bool is_storage(GsfInput* input) {
  return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
}

std::unexpected<CompoundFileError> fail(Kind kind, std::string_view name) {
  return std::unexpected(CompoundFileError{kind, std::string(name), {}});
}

}  // namespace

struct CompoundStorage::Handle {
  // The bytes the library reads when they are not the caller's (a mended
  // copy); they outlive the reader.
  std::shared_ptr<const std::string> owned_bytes;
  InfileRef infile;
};

std::string CompoundFileError::message() const {
  switch (kind) {
    case Kind::NotCompoundFile:
      return detail.empty() ? "not an OLE compound file"
                            : fmt::format("not an OLE compound file: {}", detail);
    case Kind::NotFound: return fmt::format("no stream or storage named '{}'", name);
    case Kind::WrongType: return fmt::format("'{}' is not of the expected kind (stream or storage)", name);
    case Kind::ReadFailed: return fmt::format("stream '{}' could not be read", name);
    case Kind::TooLarge: return fmt::format("stream '{}' is too large", name);
  }
  return "compound file error";
}

CompoundStorage::CompoundStorage(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {
  GsfInfile* infile = handle_->infile.get();
  const int count = gsf_infile_num_children(infile);
  for (int index = 0; index < count; ++index) {
    const char* child = gsf_infile_name_by_index(infile, index);
    if (!child) continue;
    exact_.emplace(child, index);
    folded_.emplace(unicode_lower(child), index);
  }
}

CompoundStorage::CompoundStorage(CompoundStorage&&) noexcept = default;
CompoundStorage& CompoundStorage::operator=(CompoundStorage&&) noexcept = default;
CompoundStorage::~CompoundStorage() = default;

std::expected<CompoundStorage, CompoundFileError> CompoundStorage::open_root(
    std::string_view bytes) {
  silence_glib_messages();
  if (directory_too_large(bytes)) {
    return std::unexpected(CompoundFileError{
        Kind::NotCompoundFile, {},
        fmt::format("the directory holds more than {} entries", kMaxDirectoryEntries)});
  }
  std::shared_ptr<const std::string> mended = without_root_siblings(bytes);
  if (mended) bytes = *mended;
  InputRef source(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                       static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!source) return std::unexpected(CompoundFileError{Kind::NotCompoundFile, {}, {}});
  GError* error = nullptr;
  // The reader takes its own reference to the source.
  InfileRef root(gsf_infile_msole_new(source.get(), &error));
  if (!root) {
    CompoundFileError e{Kind::NotCompoundFile, {}, error && error->message ? error->message : ""};
    if (error) g_error_free(error);
    return std::unexpected(std::move(e));
  }
  if (error) g_error_free(error);
  if (gsf_infile_num_children(root.get()) > kMaxChildren) {
    return std::unexpected(
        CompoundFileError{Kind::NotCompoundFile, {}, "too many entries in the root storage"});
  }
  return CompoundStorage(std::make_unique<Handle>(Handle{std::move(mended), std::move(root)}));
}

std::expected<int, CompoundFileError> CompoundStorage::find_child(std::string_view name) const {
  const std::string key(name);
  if (auto it = exact_.find(key); it != exact_.end()) return it->second;
  if (auto it = folded_.find(unicode_lower(name)); it != folded_.end()) return it->second;
  return fail(Kind::NotFound, name);
}

std::expected<CompoundStorage, CompoundFileError> CompoundStorage::storage(
    std::string_view name) const {
  auto index = find_child(name);
  if (!index) return std::unexpected(index.error());
  InputRef child(gsf_infile_child_by_index(handle_->infile.get(), *index));
  if (!child) return fail(Kind::NotFound, name);
  if (!is_storage(child.get())) return fail(Kind::WrongType, name);
  if (gsf_infile_num_children(GSF_INFILE(child.get())) > kMaxChildren) {
    return std::unexpected(CompoundFileError{Kind::NotCompoundFile, {},
                                             fmt::format("too many entries in storage '{}'", name)});
  }
  InfileRef infile(GSF_INFILE(child.release()));
  return CompoundStorage(std::make_unique<Handle>(Handle{handle_->owned_bytes, std::move(infile)}));
}

bool CompoundStorage::has_stream(std::string_view name) const {
  auto index = find_child(name);
  if (!index) return false;
  InputRef child(gsf_infile_child_by_index(handle_->infile.get(), *index));
  return child && !is_storage(child.get());
}

std::expected<std::string, CompoundFileError> CompoundStorage::read_stream(
    std::string_view name, std::uint64_t max_bytes, std::uint64_t from) const {
  auto index = find_child(name);
  if (!index) return std::unexpected(index.error());
  InputRef child(gsf_infile_child_by_index(handle_->infile.get(), *index));
  if (!child) return fail(Kind::NotFound, name);
  if (is_storage(child.get())) return fail(Kind::WrongType, name);
  const gsf_off_t size = gsf_input_size(child.get());
  if (size < 0 || static_cast<std::uint64_t>(size) < from) return fail(Kind::ReadFailed, name);
  const std::uint64_t wanted = static_cast<std::uint64_t>(size) - from;
  if (wanted > max_bytes) return fail(Kind::TooLarge, name);
  if (from > 0 && gsf_input_seek(child.get(), static_cast<gsf_off_t>(from), G_SEEK_SET)) {
    return fail(Kind::ReadFailed, name);
  }
  std::string bytes(static_cast<std::size_t>(wanted), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(kReadPiece, bytes.size() - done);
    if (!gsf_input_read(child.get(), piece, reinterpret_cast<guint8*>(bytes.data() + done))) {
      return fail(Kind::ReadFailed, name);
    }
    done += piece;
  }
  return bytes;
}

}  // namespace gridlark
