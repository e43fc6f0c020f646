// The indented JSON layout shared by every document (report, payload,
// outcome): two spaces per level, members one per line as `"key": value`,
// empty objects and arrays as {} and [], no trailing newline (the caller
// adds it). Output is gathered in a buffer and handed to the writer in large
// pieces; the first writer error is kept, nothing is written after it, and
// `finish` returns it.
//
// Example:
//   PrettyWriter w(out);
//   w.open_object();
//   w.write_string_field("version", "1");
//   w.close_object();
//   auto done = w.finish();
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/text_table.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

class PrettyWriter {
 public:
  explicit PrettyWriter(ByteWriter& out) : out_(out) {}
  PrettyWriter(const PrettyWriter&) = delete;
  PrettyWriter& operator=(const PrettyWriter&) = delete;

  // Structure. A value follows every `key` (in an object) or `element` (in
  // an array); the top-level value needs neither.
  void open_object();
  void close_object();
  void open_array();
  void close_array();
  void key(std::string_view key);
  void element();

  // Scalars at the current position.
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void literal(std::string_view text);  // a fixed ASCII text, quoted without escaping
  void string(std::string_view text);   // any bytes, escaped
  void null();
  void boolean(bool value);
  void number(double value);  // NaN and infinities are written null
  void a1(std::uint32_t row, std::uint32_t col);
  void hex128(u128 value);  // 32 hex digits as a string

  // One member each: separator, indentation, key, value.
  void write_string_field(std::string_view key, std::string_view text);
  void write_optional_string_field(std::string_view key, std::optional<std::string_view> text);
  void write_string_list_field(std::string_view key, const std::vector<std::string>& texts);
  void write_string_list_field(std::string_view key, const TextTable& texts);
  void write_u32_field(std::string_view key, std::uint32_t value);
  void write_optional_u32_field(std::string_view key, std::optional<std::uint32_t> value);
  void write_u64_field(std::string_view key, std::uint64_t value);
  void write_optional_u64_field(std::string_view key, std::optional<std::uint64_t> value);
  void write_bool_field(std::string_view key, bool value);

  // Hands the rest to the writer; returns the first writer error, if any.
  [[nodiscard]] std::expected<void, OutputError> finish();

 private:
  void string_list_field(std::string_view key, TextsView texts);

  // Flush threshold: large enough that writer calls are rare, small enough
  // that a huge report is never held whole.
  static constexpr std::size_t kChunkBytes = 1 << 16;

  void open(char bracket);
  void close(char bracket);
  void separate();
  void indent();
  void maybe_flush();
  // Hands the buffer to the writer unless an error came first, and empties it.
  void pass_on();

  ByteWriter& out_;
  std::string buffer_;
  std::vector<bool> has_members_;  // one per open object or array
  std::optional<OutputError> error_;
};

}  // namespace gridlark
