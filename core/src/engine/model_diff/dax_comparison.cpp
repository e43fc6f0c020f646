/*
 * Classifies the difference between two DAX texts, trying byte equality first, then the hashes of
 * the parsed trees, then the hashes of the texts.
 */
#include "core/src/engine/model_diff/dax_comparison.h"

#include <expected>
#include <string>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/formula/dax/dax_parser.h"

namespace gridlark {

std::uint64_t dax_text_hash(std::string_view text) {
  XXH64_state_t state;
  XXH64_reset(&state, 0);
  XXH64_update(&state, text.data(), text.size());
  const unsigned char end = 0xFF;
  // Fed as a second update, the end byte gives the same digest as one joined buffer, without
  // copying the text.
  XXH64_update(&state, &end, 1);
  return XXH64_digest(&state);
}

DaxComparison compare_dax_expressions(std::string_view old_text, std::string_view new_text,
                                      bool enable_dax_semantic_diff, bool report_formatting_only_changes) {
  if (old_text == new_text) return DaxComparison{};
  if (enable_dax_semantic_diff) {
    const std::expected<std::uint64_t, std::string> old_hash = parse_dax(old_text);
    const std::expected<std::uint64_t, std::string> new_hash = parse_dax(new_text);
    // One text that fails to parse sends both to the text hashes, so a result does not mix the two
    // kinds of hash.
    if (old_hash && new_hash) {
      if (*old_hash != *new_hash) return DaxComparison{*old_hash, DaxChangeKind::Semantic, *new_hash};
      if (report_formatting_only_changes) return DaxComparison{*old_hash, DaxChangeKind::FormattingOnly, *new_hash};
      return DaxComparison{*old_hash, std::nullopt, *new_hash};
    }
  }
  return DaxComparison{dax_text_hash(old_text), DaxChangeKind::Unknown, dax_text_hash(new_text)};
}

}  // namespace gridlark
