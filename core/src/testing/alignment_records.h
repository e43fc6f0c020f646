// Record sequences for alignment tests: one letter (or one number) per
// record, classified as a grid view would classify them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/grid_view/row_meta.h"

namespace gridlark::testing {

// Record p has the signature of id ids[p] and index p; id 0 is a blank row
// (no cells, LowInfo); every other record has 3 non-empty cells. Classified
// with rare threshold 5 and low-info threshold 2, as the presets do.
std::vector<RowMeta> records_from_ids(std::span<const std::uint32_t> ids);

// One record per character; '.' is a blank row.
// Example: records("AB.A") gives Rare A, Unique B, a blank row, Rare A.
std::vector<RowMeta> records(std::string_view letters);

// Checks that `result` is a complete alignment of old_count and new_count
// records: every list sorted, every old index once in matched or deleted,
// every new index once in matched or inserted, every move's pairs matched.
void expect_complete_alignment(const AlignmentResult& result, std::size_t old_count, std::size_t new_count);

}  // namespace gridlark::testing
