/*
 * Builds indented JSON in `buffer_` and hands it to the `ByteWriter` in pieces. The bracket
 * methods keep a stack, `has_members_`, whose depth gives the indentation and whose top flag says
 * whether the next member needs a comma. `key` and `element` place that separator, then the caller
 * appends one value; the scalar methods do not check this order. After a writer error the calls go
 * on as before, but their output is discarded, and `finish` reports the failure.
 */
#include "core/src/output/json/pretty_json.h"

#include "core/src/model/common/check.h"
#include "core/src/output/json/internal/json_scalars.h"
#include "core/src/output/json/json_number.h"
#include "core/src/output/json/string_list.h"

#include <cmath>

namespace gridlark {

void PrettyWriter::open_object() { open('{'); }
void PrettyWriter::close_object() { close('}'); }
void PrettyWriter::open_array() { open('['); }
void PrettyWriter::close_array() { close(']'); }

// Leaves the member half written: a value must come next, because the member is already counted
// and another `key` would put a comma straight after the colon.
void PrettyWriter::key(std::string_view key) {
  separate();
  detail::append_json_string(buffer_, key);
  buffer_.append(": ", 2);
}

void PrettyWriter::element() { separate(); }

void PrettyWriter::u64(std::uint64_t value) { detail::append_u64(buffer_, value); }

void PrettyWriter::i64(std::int64_t value) {
  if (value < 0) {
    // For -5 the cast gives 2^64 - 5, and subtracting that from 0 wraps round to 5, so the buffer
    // gets `-5`.
    buffer_.push_back('-');
    // Negated in unsigned arithmetic, so the most negative value is exact.
    detail::append_u64(buffer_, 0 - static_cast<std::uint64_t>(value));
    return;
  }
  detail::append_u64(buffer_, static_cast<std::uint64_t>(value));
}

// Copies the text unchanged, so a quote, backslash or control character in it would break the
// JSON; such text belongs in `string`.
void PrettyWriter::literal(std::string_view text) {
  buffer_.push_back('"');
  buffer_.append(text);
  buffer_.push_back('"');
}

void PrettyWriter::string(std::string_view text) { detail::append_json_string(buffer_, text); }

void PrettyWriter::null() { buffer_.append("null", 4); }

void PrettyWriter::boolean(bool value) {
  value ? buffer_.append("true", 4) : buffer_.append("false", 5);
}

void PrettyWriter::number(double value) {
  if (!std::isfinite(value)) {
    null();
    return;
  }
  char text[kJsonDoubleMaxChars];
  buffer_.append(text, format_json_double(value, ExponentSign::Always, text));
}

void PrettyWriter::a1(std::uint32_t row, std::uint32_t col) {
  detail::append_a1(buffer_, row, col);
}

void PrettyWriter::hex128(u128 value) { detail::append_hex128(buffer_, value, true); }

void PrettyWriter::write_string_field(std::string_view key_text, std::string_view text) {
  key(key_text);
  string(text);
}

void PrettyWriter::write_optional_string_field(std::string_view key_text,
                                               std::optional<std::string_view> text) {
  key(key_text);
  text ? string(*text) : null();
}

void PrettyWriter::string_list_field(std::string_view key_text, TextsView texts) {
  key(key_text);
  open_array();
  if (!texts.empty()) {
    // Each element on a line of its own at the array's depth, as element()
    // writes it; the list goes to the writer directly, after what is buffered.
    std::string lead = ",\n";
    // The array is already on the stack: for a list directly in the top-level object the size is
    // 2, which gives four spaces.
    lead.append(2 * has_members_.size(), ' ');
    if (!error_) {
      // `substr(1)` drops the comma for the first text. The buffer, which ends in `[`, goes along
      // as `before` and so stays ahead of the list.
      const std::string_view rest = lead;
      if (auto written = write_json_string_list(out_, texts, {.first = rest.substr(1), .rest = rest}, buffer_);
          !written) {
        error_ = written.error();
      }
    }
    // The list call has taken this text, or an error has made it void; left here it could go out
    // twice.
    buffer_.clear();
    // Set by hand because `separate` did not run for these texts; otherwise `close_array` would
    // put `]` straight after the last one.
    has_members_.back() = true;
  }
  close_array();
}

void PrettyWriter::write_string_list_field(std::string_view key_text, const std::vector<std::string>& texts) {
  string_list_field(key_text, texts);
}

void PrettyWriter::write_string_list_field(std::string_view key_text, const TextTable& texts) {
  string_list_field(key_text, TextsView(&texts, texts.size(), [](const void* table, std::size_t index) {
                      return (*static_cast<const TextTable*>(table))[index];
                    }));
}

void PrettyWriter::write_u32_field(std::string_view key_text, std::uint32_t value) {
  key(key_text);
  u64(value);
}

void PrettyWriter::write_optional_u32_field(std::string_view key_text,
                                            std::optional<std::uint32_t> value) {
  key(key_text);
  value ? u64(*value) : null();
}

void PrettyWriter::write_u64_field(std::string_view key_text, std::uint64_t value) {
  key(key_text);
  u64(value);
}

void PrettyWriter::write_optional_u64_field(std::string_view key_text,
                                            std::optional<std::uint64_t> value) {
  key(key_text);
  value ? u64(*value) : null();
}

void PrettyWriter::write_bool_field(std::string_view key_text, bool value) {
  key(key_text);
  boolean(value);
}

std::expected<void, OutputError> PrettyWriter::finish() {
  pass_on();
  if (error_) return std::unexpected(*error_);
  return {};
}

void PrettyWriter::open(char bracket) {
  buffer_.push_back(bracket);
  has_members_.push_back(false);
}

void PrettyWriter::close(char bracket) {
  GL_CHECK(!has_members_.empty(), "pretty JSON close without an open object or array");
  const bool had_members = has_members_.back();
  // Popped before indenting, so the bracket lines up with the enclosing level: closing a list in
  // the top-level object leaves depth 1, two spaces.
  has_members_.pop_back();
  if (had_members) {
    buffer_.push_back('\n');
    indent();
  }
  buffer_.push_back(bracket);
  maybe_flush();
}

void PrettyWriter::separate() {
  maybe_flush();
  GL_CHECK(!has_members_.empty(), "pretty JSON member outside an object or array");
  if (has_members_.back()) buffer_.push_back(',');
  has_members_.back() = true;
  buffer_.push_back('\n');
  indent();
}

void PrettyWriter::indent() {
  for (std::size_t level = 0; level < has_members_.size(); ++level) buffer_.append("  ", 2);
}

void PrettyWriter::maybe_flush() {
  // Tested only between members and after a closing bracket, so one long value can take the buffer
  // past the threshold.
  if (buffer_.size() >= kChunkBytes) pass_on();
}

void PrettyWriter::pass_on() {
  if (!error_ && !buffer_.empty()) {
    if (auto written = out_.write_all(buffer_); !written) error_ = written.error();
  }
  // Emptied after a failure too, so the remaining output does not pile up in memory.
  buffer_.clear();
}

}  // namespace gridlark
