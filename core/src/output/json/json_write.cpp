#include "core/src/output/json/json_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/src/output/json/internal/json_scalars.h"
#include "core/src/output/json/internal/op_fields.h"
#include "core/src/output/json/json_number.h"

namespace gridlark {

namespace detail {

namespace {

bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// Whether any byte of `bytes` needs an escape, sixteen bytes a step where
// the machine can: a report's header holds every text of the pool, and a
// table of a million shared strings spends most of its writing here.
bool any_needs_escape(std::string_view bytes) {
#if defined(__SSE2__)
  if (bytes.size() >= 16) {
    const auto block_needs_escape = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
      // Unsigned 0x20 - v saturates to zero for every byte from 0x20 up.
      const __m128i printable = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_set1_epi8(0x20), v), _mm_setzero_si128());
      const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      return _mm_movemask_epi8(marks) != 0 || _mm_movemask_epi8(printable) != 0xffff;
    };
    for (std::size_t at = 0; at + 16 < bytes.size(); at += 16) {
      if (block_needs_escape(at)) return true;
    }
    // The last block ends with the text, over bytes already looked at.
    return block_needs_escape(bytes.size() - 16);
  }
#endif
  return std::ranges::any_of(bytes, [](char c) { return needs_escape(static_cast<unsigned char>(c)); });
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Nearly every text needs no escape: it goes out in one copy.
  if (!any_needs_escape(bytes)) {
    out.push_back('"');
    out.append(bytes);
    out.push_back('"');
    return;
  }
  out.push_back('"');
  std::size_t run_begin = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (!needs_escape(byte)) continue;
    out.append(bytes.data() + run_begin, pos - run_begin);
    run_begin = pos + 1;
    switch (byte) {
      case '"':
        out.append("\\\"", 2);
        break;
      case '\\':
        out.append("\\\\", 2);
        break;
      case '\n':
        out.append("\\n", 2);
        break;
      case '\r':
        out.append("\\r", 2);
        break;
      case '\t':
        out.append("\\t", 2);
        break;
      case '\b':
        out.append("\\b", 2);
        break;
      case '\f':
        out.append("\\f", 2);
        break;
      default: {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
        out.append(escaped, 6);
      }
    }
  }
  out.append(bytes.data() + run_begin, bytes.size() - run_begin);
  out.push_back('"');
}

}  // namespace detail

namespace {

// The compact layout for the shared member description. A comma goes before
// every member or element that follows a complete value; once a number is
// refused every further write is ignored, so the buffer ends at the key of
// the refused number.
//
// Pieces are staged in a stack buffer and moved to the caller's buffer in
// large appends: every piece but a key is at most kMaxPiece bytes, so one
// room check per piece replaces the string's own checks per byte.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}
  ~CompactWriter() { spill(); }
  CompactWriter(const CompactWriter&) = delete;
  CompactWriter& operator=(const CompactWriter&) = delete;

  bool failed() const { return failed_; }

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }
  void key(std::string_view key) {
    if (failed_) return;
    if (key.size() > kMaxPiece - 4) {
      spill();
      if (need_comma_) out_.push_back(',');
      write_json_key(out_, key);
    } else {
      room();
      if (need_comma_) *pos_++ = ',';
      *pos_++ = '"';
      std::memcpy(pos_, key.data(), key.size());
      pos_ += key.size();
      *pos_++ = '"';
      *pos_++ = ':';
    }
    need_comma_ = false;
  }
  void element() {
    if (failed_) return;
    room();
    if (need_comma_) *pos_++ = ',';
    need_comma_ = false;
  }
  void u64(std::uint64_t value) {
    if (failed_) return;
    room();
    pos_ = std::to_chars(pos_, stage_end(), value).ptr;
    need_comma_ = true;
  }
  void literal(std::string_view text) {
    if (failed_) return;
    if (text.size() > kMaxPiece - 2) {
      spill();
      write_quoted_literal(out_, text);
    } else {
      room();
      *pos_++ = '"';
      std::memcpy(pos_, text.data(), text.size());
      pos_ += text.size();
      *pos_++ = '"';
    }
    need_comma_ = true;
  }
  void null() { scalar("null"); }
  void boolean(bool value) { scalar(value ? std::string_view("true") : std::string_view("false")); }
  void number(double value) {
    if (failed_) return;
    if (!std::isfinite(value)) {
      failed_ = true;
      return;
    }
    room();
    pos_ += format_json_double(value, ExponentSign::OnlyNegative, pos_);
    need_comma_ = true;
  }
  void a1(std::uint32_t row, std::uint32_t col) {
    if (failed_) return;
    room();
    pos_ = detail::put_a1(pos_, row, col);
    need_comma_ = true;
  }
  void hex128(u128 value) {
    if (failed_) return;
    room();
    pos_ = detail::put_hex128(pos_, value, true);
    need_comma_ = true;
  }

 private:
  static constexpr std::size_t kMaxPiece = 64;
  static_assert(detail::kA1MaxChars <= kMaxPiece && detail::kHex128MaxChars <= kMaxPiece &&
                kJsonDoubleMaxChars <= kMaxPiece);

  char* stage_end() { return stage_ + sizeof stage_; }
  void room() {
    if (static_cast<std::size_t>(stage_end() - pos_) < kMaxPiece) spill();
  }
  void spill() {
    out_.append(stage_, static_cast<std::size_t>(pos_ - stage_));
    pos_ = stage_;
  }
  void open(char bracket) {
    if (failed_) return;
    room();
    *pos_++ = bracket;
    need_comma_ = false;
  }
  void close(char bracket) {
    if (failed_) return;
    room();
    *pos_++ = bracket;
    need_comma_ = true;
  }
  void scalar(std::string_view text) {
    if (failed_) return;
    room();
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
    need_comma_ = true;
  }

  std::string& out_;
  char stage_[512];
  char* pos_ = stage_;
  bool need_comma_ = false;
  bool failed_ = false;
};

}  // namespace

std::string_view JsonWriteError::message() const {
  return "non-finite numbers are not supported in JSON output";
}

std::expected<void, JsonWriteError> write_op_json(std::string& buf, const DiffOp& op) {
  bool failed;
  {
    CompactWriter writer(buf);
    detail::op_object(writer, op);
    failed = writer.failed();
  }
  if (failed) return std::unexpected(JsonWriteError{});
  return {};
}

void write_json_key(std::string& buf, std::string_view key) {
  buf.push_back('"');
  buf.append(key);
  buf.append("\":", 2);
}

void write_quoted_literal(std::string& buf, std::string_view text) {
  buf.push_back('"');
  buf.append(text);
  buf.push_back('"');
}

void write_json_string(std::string& buf, std::string_view bytes) {
  detail::append_json_string(buf, bytes);
}

void write_comma(std::string& buf) { buf.push_back(','); }

void write_a1_address(std::string& buf, std::uint32_t row, std::uint32_t col) {
  detail::append_a1(buf, row, col);
}

}  // namespace gridlark
