#include "core/src/output/json/summary_sink.h"

#include <array>
#include <limits>

namespace gridlark {
namespace {

enum class Category : std::uint8_t { Added, Removed, Modified, Moved };

// By variant index; `QueryMetadataChanged` (27) is decided by its field.
constexpr std::array<Category, kDiffOpKindCount> kCategories = [] {
  using C = Category;
  return std::array<C, kDiffOpKindCount>{
      C::Added,    C::Removed,  C::Modified,               // sheets
      C::Added,    C::Removed,  C::Modified, C::Modified,  // rows, key cluster, replaced row
      C::Added,    C::Removed,                             // columns
      C::Moved,    C::Moved,    C::Moved,                  // block moves
      C::Modified, C::Modified,                            // rectangle, cell
      C::Added,    C::Removed,  C::Modified,               // VBA modules
      C::Added,    C::Removed,  C::Modified,               // defined names
      C::Added,    C::Removed,  C::Modified,               // charts
      C::Added,    C::Removed,  C::Modified, C::Modified, C::Modified,  // queries
      C::Added,    C::Removed,                                          // tables
      C::Added,    C::Removed,  C::Modified, C::Modified, C::Modified,  // model columns
      C::Added,    C::Removed,  C::Modified,                            // relationships
      C::Added,    C::Removed,  C::Modified,                            // measures
      C::Modified,                                                      // table and measure properties
  };
}();

void bump(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

void count_op(OpCounts& counts, const DiffOp& op) {
  Category category = kCategories[op.index()];
  if (const auto* metadata = std::get_if<QueryMetadataChanged>(&op)) {
    category =
        metadata->field == QueryMetadataField::LoadToSheet ? Category::Added : Category::Modified;
  }
  switch (category) {
    case Category::Added:
      bump(counts.added);
      break;
    case Category::Removed:
      bump(counts.removed);
      break;
    case Category::Modified:
      bump(counts.modified);
      break;
    case Category::Moved:
      bump(counts.moved);
      break;
  }
}

std::expected<void, DiffError> SummarySink::begin(std::span<const std::string_view> strings) {
  strings_.assign(strings.begin(), strings.end());
  return {};
}

std::expected<void, DiffError> SummarySink::emit(DiffOp op) {
  count_op(totals_, op);
  if (const std::optional<StringId> sheet = grid_op_sheet(op)) {
    auto [entry, inserted] = per_sheet_.try_emplace(*sheet);
    if (inserted) entry->second.sheet = *sheet;
    bump(entry->second.op_count);
    count_op(entry->second.counts, op);
  }
  return {};
}

}  // namespace gridlark
