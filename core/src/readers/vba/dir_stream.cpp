/*
 * Walks a decompressed `dir` stream record by record and collects the project's code page and
 * modules. next_record cuts out one record as a view into the input and moves the position on.
 * parse_vba_dir_stream holds the open module in an optional: a name record opens it, later records
 * fill it in and its terminator moves it to the list. The first fault ends the parse with an error
 * and no partial result.
 */
#include "core/src/readers/vba/dir_stream.h"

#include <fmt/format.h>

namespace gridlark {
namespace {

using Kind = VbaDirError::Kind;

constexpr std::uint16_t kCodePage = 0x0003;
constexpr std::uint16_t kProjectVersion = 0x0009;
constexpr std::uint16_t kDirTerminator = 0x0010;
constexpr std::uint16_t kModuleName = 0x0019;
constexpr std::uint16_t kModuleNameUnicode = 0x0047;
constexpr std::uint16_t kModuleStreamName = 0x001A;
constexpr std::uint16_t kModuleStreamNameUnicode = 0x0032;
constexpr std::uint16_t kModuleOffset = 0x0031;
constexpr std::uint16_t kModuleProcedural = 0x0021;
constexpr std::uint16_t kModuleNonProcedural = 0x0022;
constexpr std::uint16_t kModuleTerminator = 0x002B;
// The version record's size field reads 4, but a u32 and a u16 follow it.
constexpr std::size_t kProjectVersionBytes = 6;
// The project's module count is a u16.
constexpr std::size_t kMaxModules = 65535;

// Builds a little-endian value from its highest byte down: bytes 34 12 at width 2 give 0x12, then
// 0x1234. Without the unsigned cast a byte such as 0xFF could sign-extend over the upper bits. The
// caller checks beforehand that `width` bytes exist at `at`.
std::uint32_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int n = width - 1; n >= 0; --n) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(n)]);
  }
  return value;
}

struct Record {
  std::uint16_t id = 0;
  std::size_t offset = 0;
  std::string_view data;
};

std::unexpected<VbaDirError> fail(Kind kind, const Record& record) {
  return std::unexpected(VbaDirError{kind, record.id, record.offset});
}

// The record at `pos`; advances `pos` past it.
std::expected<Record, VbaDirError> next_record(std::string_view dir, std::size_t& pos) {
  Record record{.offset = pos};
  // `pos` is below the size on entry, so the subtraction cannot wrap. With two to five bytes left
  // the id still goes into the error; with one it stays 0.
  if (dir.size() - pos < 6) {
    if (dir.size() - pos >= 2) record.id = static_cast<std::uint16_t>(read_le(dir, pos, 2));
    return fail(Kind::Truncated, record);
  }
  record.id = static_cast<std::uint16_t>(read_le(dir, pos, 2));
  std::size_t size = read_le(dir, pos + 2, 4);
  if (record.id == kProjectVersion) size = kProjectVersionBytes;
  // Comparing with what remains avoids a sum that could overflow. A 12-byte stream whose first
  // header claims 10 bytes has 6 left and is refused.
  if (size > dir.size() - pos - 6) return fail(Kind::RecordOverrun, record);
  record.data = dir.substr(pos + 6, size);
  pos += 6 + size;
  return record;
}

}  // namespace

std::string VbaDirError::message() const {
  switch (kind) {
    case Kind::Truncated:
      return fmt::format("dir stream ends inside a record header at offset {}", offset);
    case Kind::RecordOverrun:
      return fmt::format("dir stream record 0x{:04X} at offset {} runs past the end", record,
                         offset);
    case Kind::BadRecordSize:
      return fmt::format("dir stream record 0x{:04X} at offset {} has a wrong size", record,
                         offset);
    case Kind::ModuleWithoutType:
      return fmt::format("dir stream module ending at offset {} has no module type", offset);
    case Kind::UnterminatedModule:
      return fmt::format("dir stream module not terminated before offset {}", offset);
    case Kind::TooManyModules:
      return fmt::format("dir stream lists more than {} modules", kMaxModules);
  }
  return "dir stream invalid";
}

std::expected<VbaDirInfo, VbaDirError> parse_vba_dir_stream(std::string_view dir) {
  VbaDirInfo info;
  std::optional<VbaDirModule> module;
  bool has_type = false;
  std::size_t pos = 0;
  while (pos < dir.size()) {
    auto record = next_record(dir, pos);
    if (!record) return std::unexpected(record.error());
    const Record& r = *record;
    if (r.id == kModuleName) {
      if (module) return fail(Kind::UnterminatedModule, r);
      // Checked before the module opens, so 65535 modules pass and the next name record fails.
      if (info.modules.size() == kMaxModules) return fail(Kind::TooManyModules, r);
      module.emplace();
      module->name = std::string(r.data);
      has_type = false;
      continue;
    }
    if (!module) {
      if (r.id == kDirTerminator) break;
      if (r.id == kCodePage) {
        if (r.data.size() != 2) return fail(Kind::BadRecordSize, r);
        info.code_page = static_cast<std::uint16_t>(read_le(r.data, 0, 2));
      }
      continue;
    }
    switch (r.id) {
      case kModuleNameUnicode: module->name_unicode = std::string(r.data); break;
      case kModuleStreamName: module->stream_name = std::string(r.data); break;
      case kModuleStreamNameUnicode: module->stream_name_unicode = std::string(r.data); break;
      case kModuleOffset:
        if (r.data.size() != 4) return fail(Kind::BadRecordSize, r);
        module->text_offset = read_le(r.data, 0, 4);
        break;
      case kModuleProcedural:
      case kModuleNonProcedural:
        module->procedural = r.id == kModuleProcedural;
        // `procedural` defaults to true and so cannot show whether a type record was seen; this
        // flag does.
        has_type = true;
        break;
      case kModuleTerminator:
        if (!has_type) return fail(Kind::ModuleWithoutType, r);
        info.modules.push_back(std::move(*module));
        // A moved-from optional still holds a value, so without the reset the next name record
        // would count as starting inside an open module.
        module.reset();
        break;
      case kDirTerminator: return fail(Kind::UnterminatedModule, r);
      default: break;
    }
  }
  // No single record is at fault, so the id is 0 and the offset is the stream's length.
  if (module) return std::unexpected(VbaDirError{Kind::UnterminatedModule, 0, dir.size()});
  return info;
}

}  // namespace gridlark
