// Comparing two DAX expression texts: by their bytes, or, when asked, by the
// fingerprints of their parsed trees, which tell a change of meaning from a
// change of layout.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/src/diff/model_op_records.h"

namespace gridlark {

// XXH64 (seed 0) of the text's bytes followed by one byte 0xFF.
std::uint64_t dax_text_hash(std::string_view text);

// Equal texts: no change. With `enable_dax_semantic_diff` and both texts
// parsing: Semantic with the tree hashes when they differ, else
// FormattingOnly (with `report_formatting_only_changes`) or no change.
// Otherwise: Unknown with the text hashes.
DaxComparison compare_dax_expressions(std::string_view old_text, std::string_view new_text,
                                      bool enable_dax_semantic_diff, bool report_formatting_only_changes);

}  // namespace gridlark
