// The records of a VBA project's decompressed `dir` stream: the project's
// code page and its module list. Every record is an id (u16), a size (u32)
// and that many bytes, except the project version record, whose size field
// always reads 4 while 6 bytes follow. A module runs from its name record to
// its terminator record; the stream ends with its own terminator.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {

struct VbaDirModule {
  std::string name;                                // in the project's code page
  std::optional<std::string> name_unicode;         // UTF-16LE, when recorded
  std::optional<std::string> stream_name;          // in the project's code page
  std::optional<std::string> stream_name_unicode;  // UTF-16LE, when recorded
  std::uint32_t text_offset = 0;  // where the compressed source starts in its stream
  bool procedural = true;         // false for a document, class or designer module
};

struct VbaDirInfo {
  // A stream without a code-page record is read as Windows Latin 1.
  std::uint16_t code_page = 1252;
  std::vector<VbaDirModule> modules;  // in the stream's order
};

struct VbaDirError {
  enum class Kind : std::uint8_t {
    Truncated,          // a record header cut short by the end of the stream
    RecordOverrun,      // a record's size runs past the end of the stream
    BadRecordSize,      // a fixed-size record (code page, offset) of another size
    ModuleWithoutType,  // a module without its procedural or document record
    UnterminatedModule, // the stream ends, or a new module starts, inside a module
    TooManyModules,     // more modules than the u16 module count can hold
  };
  Kind kind = Kind::Truncated;
  std::uint16_t record = 0;  // the record id at fault, where there is one
  std::uint64_t offset = 0;  // its offset in the decompressed stream

  // E.g. "dir stream record 0x0019 at offset 120 runs past the end".
  std::string message() const;
};

// Reads the decompressed `dir` stream. Records it does not need are stepped
// over by their sizes; nothing after the stream terminator is read.
// Errors: every kind above.
[[nodiscard]] std::expected<VbaDirInfo, VbaDirError> parse_vba_dir_stream(std::string_view dir);

}  // namespace gridlark
