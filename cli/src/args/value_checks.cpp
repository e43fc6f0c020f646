/*
 * Accepts or rejects typed option values and builds the text shown for a rejected one. The enum
 * message passes the typed value through the lossy UTF-8 conversion before quoting it, then
 * compares it by edit distance with each accepted value to pick a suggestion. Validation and lossy
 * conversion share one helper that measures the sequence at the front of a view, so they agree on
 * which bytes are valid.
 */
#include "cli/src/args/value_checks.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

// A suggestion is offered when a value is this many single-character edits
// away, ignoring ASCII case: enough for "JSON" or "most_precise", too little
// to suggest "json" for "xml".
constexpr std::size_t kMaxSuggestionDistance = 2;

// Levenshtein distance in two rows: `prev` holds the distances for the first a_idx - 1 characters
// of `a`, `cur` those for one more. "JSON" against "json" gives 0, "most_precise" against
// "most-precise" gives 1.
std::size_t edit_distance_ci(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1);
  std::vector<std::size_t> cur(b.size() + 1);
  for (std::size_t b_idx = 0; b_idx <= b.size(); ++b_idx) prev[b_idx] = b_idx;
  for (std::size_t a_idx = 1; a_idx <= a.size(); ++a_idx) {
    cur[0] = a_idx;
    for (std::size_t b_idx = 1; b_idx <= b.size(); ++b_idx) {
      const std::size_t subst = ascii_lower(a[a_idx - 1]) == ascii_lower(b[b_idx - 1]) ? 0 : 1;
      cur[b_idx] = std::min({prev[b_idx] + 1, cur[b_idx - 1] + 1, prev[b_idx - 1] + subst});
    }
    std::swap(prev, cur);
  }
  // The swap leaves the last finished row in `prev`. With an empty `a` the loop never runs and the
  // initial row answers b.size().
  return prev[b.size()];
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when the
// first byte does not start one (overlong forms and surrogates are invalid).
std::size_t utf8_sequence_length(std::string_view text) {
  // Byte 0 is read without a size check, so `text` must not be empty; both callers loop on that
  // condition. The cast matters where char is signed: 0xC2 would otherwise compare as negative.
  const auto byte = [&](std::size_t idx) { return static_cast<unsigned char>(text[idx]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t len = 0;
  unsigned char min_second = 0x80;
  unsigned char max_second = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    // Only the second byte has a range that depends on the lead. E0 9F would spell a value below
    // U+0800, which fits in two bytes, and ED A0 would begin the surrogates at U+D800.
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) min_second = 0x90;
    // F4 90 would go past U+10FFFF, the last code point.
    if (lead == 0xF4) max_second = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads of byte(1) and later ones, which a cut-off sequence does not have.
  if (text.size() < len) return 0;
  if (byte(1) < min_second || byte(1) > max_second) return 0;
  for (std::size_t idx = 2; idx < len; ++idx) {
    if (byte(idx) < 0x80 || byte(idx) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_limit(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Compared before multiplying, so the product cannot wrap first. With max 4294967295, value
    // 429496729 and digit 6, the bound is 4294967289 / 10 = 429496728, so the text is refused;
    // digit 5 gives 429496729 and passes.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::size_t> enum_value_index(std::string_view text,
                                            std::span<const std::string_view> values) {
  const auto found = std::find(values.begin(), values.end(), text);
  if (found == values.end()) return std::nullopt;
  return static_cast<std::size_t>(found - values.begin());
}

std::string invalid_enum_value_message(std::string_view text,
                                       std::span<const std::string_view> values) {
  std::string message =
      fmt::format("invalid value '{}' [possible values: {}]", lossy_utf8(text), fmt::join(values, ", "));
  std::optional<std::string_view> best;
  // Starting one past the limit lets a distance of 2 win and a distance of 3 lose. The strict
  // comparison below keeps the earliest value on a tie.
  std::size_t best_distance = kMaxSuggestionDistance + 1;
  for (const std::string_view value : values) {
    const std::size_t distance = edit_distance_ci(text, value);
    if (distance < best_distance) {
      best = value;
      best_distance = distance;
    }
  }
  if (best) message += fmt::format(" (did you mean '{}'?)", *best);
  return message;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = utf8_sequence_length(text);
    if (len == 0) return false;
    text.remove_prefix(len);
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t len = utf8_sequence_length(text);
    if (len == 0) {
      // Only one byte is skipped per mark, so a cut-off sequence such as E2 82 becomes two U+FFFD.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, len));
      text.remove_prefix(len);
    }
  }
  return out;
}

}  // namespace gridlark
