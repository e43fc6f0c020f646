// The counting sink, used when a full report would be too large to hold: it
// keeps no operation, only per-category counters for the whole diff and for
// each sheet that has grid operations. `count_op` is the one categorisation
// rule, shared with outcomes built from a full report.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/model/common/fx_hash.h"

namespace gridlark {

// Saturating counters.
struct OpCounts {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t modified = 0;
  std::uint64_t moved = 0;
  friend bool operator==(const OpCounts&, const OpCounts&) = default;
};

struct SheetOpCounts {
  StringId sheet = 0;
  OpCounts counts;
  std::uint64_t op_count = 0;  // saturating
};

// Adds one (saturating) to the counter the operation's category selects:
// additions, removals, modifications (renames, replacements, edits, changed
// definitions and properties) or block moves. `QueryMetadataChanged` counts
// as added for `LoadToSheet` and as modified otherwise.
void count_op(OpCounts& counts, const DiffOp& op);

class SummarySink final : public DiffSink {
 public:
  explicit SummarySink(PoolTexts held = PoolTexts::Copied) : held_(held) {}

  // Replaces the string table with `strings`, held as `held` says. Never
  // fails.
  std::expected<void, DiffError> begin(TextsView strings) override;
  // Counts the operation in the totals and, for the first 14 variants, under
  // its sheet (for `SheetRenamed` the new name); then drops it. Never fails.
  std::expected<void, DiffError> emit(DiffOp op) override;
  std::expected<void, DiffError> finish() override { return {}; }

  const TextTable& strings() const { return strings_; }
  // Entries in no particular order; sort before showing them.
  const std::unordered_map<StringId, SheetOpCounts, FxKeyHash>& per_sheet() const {
    return per_sheet_;
  }
  const OpCounts& totals() const { return totals_; }

 private:
  PoolTexts held_;
  TextTable strings_;
  std::unordered_map<StringId, SheetOpCounts, FxKeyHash> per_sheet_;
  OpCounts totals_;
};

inline SummarySink new_summary_sink(PoolTexts held = PoolTexts::Copied) { return SummarySink(held); }

}  // namespace gridlark
