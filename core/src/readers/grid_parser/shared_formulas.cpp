/*
 * Keeps the first cell of each shared formula group and derives the other cells' formulas from it
 * by shifting references. A lookup tries a small cache, then this object's groups, then those of
 * before_. Fills taken from before_ are recorded with the group's version, so that
 * still_holds_groups_of can later tell whether a piece's fills still rest on current groups.
 */
#include "core/src/readers/grid_parser/shared_formulas.h"

#include <algorithm>

#include "core/src/model/workbook/formula_form.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"

namespace gridlark {
namespace {

// An unset last row or column is UINT32_MAX, so an unbounded group passes the upper tests.
bool outside(const auto& group, std::uint32_t row, std::uint32_t col) {
  return row < group.row || col < group.col || row > group.last_row || col > group.last_col;
}

}  // namespace

std::uint64_t SharedFormulas::add_group(std::string_view si, std::string_view text, std::uint32_t row,
                                        std::uint32_t col, std::optional<std::string_view> ref) {
  Group group{text, find_formula_refs(text), row, col};
  group.version = ++versions_;
  group.form = formula_form_of(text);
  if (ref) {
    // "C2:C201", or a single cell "C2".
    const std::size_t colon = ref->find(':');
    // With no colon the whole ref is parsed, so "C2" bounds the group to that one cell.
    const auto last = parse_a1_reference(colon == std::string_view::npos ? *ref : ref->substr(colon + 1));
    if (last) {
      group.last_row = last->first;
      group.last_col = last->second;
    }
  }
  // A slot may hold the before_ group of this same si, which would go on hiding the one added
  // here.
  recent_ = {};
  const std::uint64_t form = group.form;
  groups_.insert_or_assign(std::string(si), std::move(group));
  return form;
}

const SharedFormulas::Group* SharedFormulas::find(std::string_view si, bool* before) const {
  // Slots are shared: "0" and "8" both map to slot 0, hence the comparison of the full si.
  Recent& recent = recent_slot(si);
  if (recent.group == nullptr || recent.si != si) {
    const std::string key(si);
    const Group* group = nullptr;
    bool found_before = false;
    if (const auto it = groups_.find(key); it != groups_.end()) {
      group = &it->second;
    } else if (before_ != nullptr) {
      if (const auto at = before_->groups_.find(key); at != before_->groups_.end()) {
        group = &at->second;
        found_before = true;
      }
    }
    if (group == nullptr) {
      if (before != nullptr) *before = false;
      return nullptr;
    }
    recent = {key, group, found_before, false};
  }
  if (before != nullptr) *before = recent.before;
  return recent.group;
}

const SharedFormulas::Group* SharedFormulas::group_for_fill(std::string_view si) {
  bool before = false;
  const Group* group = find(si, &before);
  // A cell left unfilled by a group before the piece depends on it too.
  if (before && !recent_slot(si).noted) {
    // noted is lost when another si takes the slot, so this can run again for a group already
    // recorded; try_emplace then leaves the entry as it is.
    used_before_.try_emplace(std::string(si), group->version);
    recent_slot(si).noted = true;
  }
  return group;
}

std::optional<std::uint64_t> SharedFormulas::fill_cost(const Group* group, std::uint32_t row, std::uint32_t col) {
  if (group == nullptr || outside(*group, row, col)) return std::nullopt;
  return cost_of(*group);
}

bool SharedFormulas::still_holds_groups_of(const SharedFormulas& piece) const {
  // Adding a group again gives it a new version even if its text is unchanged, so equality means
  // no replacement.
  return std::ranges::all_of(piece.used_before_, [&](const auto& used) {
    const Group* group = find(used.first);
    return group != nullptr && group->version == used.second;
  });
}

std::optional<SharedFormulas::Filled> SharedFormulas::fill(const Group* group, std::uint32_t row, std::uint32_t col,
                                                            StringPool& pool) {
  if (group == nullptr || outside(*group, row, col)) return std::nullopt;
  // A moved reference grows by a few bytes at most ("#REF!" or a longer number).
  const std::uint64_t most = cost_of(*group);
  // The estimate is charged in full, whatever length results: "A2*B2" with two references costs 5
  // + 2 * 8 = 21.
  if (most > budget_) return std::nullopt;
  budget_ -= most;
  spent_ += most;
  // Offsets are taken in signed 64 bits: from a first cell in row 1, row 4 shifts by 3.
  const bool on_sheet = shift_formula_refs_into(group->text, group->refs, std::int64_t{row} - group->row,
                                                std::int64_t{col} - group->col, shifted_);
  return Filled{pool.intern(shifted_), on_sheet ? group->form : 0};
}

}  // namespace gridlark
