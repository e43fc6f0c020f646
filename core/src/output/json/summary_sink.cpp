/*
 * Sorts operations into four counters and drops them. `begin` takes the strings, then each `emit`
 * counts its operation in the totals and, if `grid_op_sheet` names a sheet, under that sheet too.
 */
#include "core/src/output/json/summary_sink.h"

#include <limits>

#include "core/src/diff/op_kinds.h"

namespace gridlark {
namespace {

void bump(std::uint64_t& counter) {
  // A counter at its maximum stays there; a plain increment would wrap to 0.
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

void count_op(OpCounts& counts, const DiffOp& op) {
  OpCount count = op_kind(op).count;
  // A query newly loaded to a sheet is something added.
  if (const auto* metadata = std::get_if<QueryMetadataChanged>(&op)) {
    count = metadata->field == QueryMetadataField::LoadToSheet ? OpCount::Added : OpCount::Modified;
  }
  switch (count) {
    case OpCount::Added:
      bump(counts.added);
      break;
    case OpCount::Removed:
      bump(counts.removed);
      break;
    case OpCount::Modified:
      bump(counts.modified);
      break;
    case OpCount::Moved:
      bump(counts.moved);
      break;
  }
}

std::expected<void, DiffError> SummarySink::begin(TextsView strings) {
  strings_ = TextTable(strings, held_);
  return {};
}

std::expected<void, DiffError> SummarySink::emit(DiffOp op) {
  count_op(totals_, op);
  if (const std::optional<StringId> sheet = grid_op_sheet(op)) {
    // `try_emplace` leaves an existing entry as it is, so counts add up over later operations on
    // the same sheet.
    auto [entry, inserted] = per_sheet_.try_emplace(*sheet);
    if (inserted) entry->second.sheet = *sheet;
    bump(entry->second.op_count);
    count_op(entry->second.counts, op);
  }
  return {};
}

}  // namespace gridlark
