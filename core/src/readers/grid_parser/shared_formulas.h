// The shared formulas of one worksheet. Excel writes a formula filled over a
// range once, in the range's first cell (<f t="shared" ref="C2:C201" si="0">
// A2*B2</f>), and gives the other cells only the group (<f t="shared"
// si="0"/>). Each such cell gets the first cell's text with its relative
// references moved by the cell's offset from the first cell, so a change to
// a filled-down formula below its first cell is seen, and a sheet written
// with shared formulas reads like the same sheet written one formula per
// cell. The references are found lexically, so formulas the parser refuses
// are filled too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/formula_refs.h"

namespace gridlark {

class SharedFormulas {
 public:
  // Filling is bounded: a few bytes of XML per cell can ask for a long
  // formula each, so past this many filled bytes in one sheet the other
  // cells keep no formula rather than exhaust memory.
  static constexpr std::uint64_t kDefaultFillBudget = std::uint64_t{512} << 20;
  explicit SharedFormulas(std::uint64_t fill_budget = kDefaultFillBudget) : budget_(fill_budget) {}
  // Moved only: recent_ points into the maps' nodes, which a move keeps.
  SharedFormulas(const SharedFormulas&) = delete;
  SharedFormulas& operator=(const SharedFormulas&) = delete;
  SharedFormulas(SharedFormulas&&) = default;
  SharedFormulas& operator=(SharedFormulas&&) = default;

  // The groups of a piece of a sheet scanned apart: those of `before`, as
  // they stand when the piece is cut (`before` only read, and not changed
  // while the piece is scanned), under those the piece begins itself, and
  // the budget `before` has left. Also those of a run of such pieces.
  explicit SharedFormulas(const SharedFormulas* before)
      : before_(before), versions_(before->versions_), budget_(before->budget_) {}

  // Records the first cell of group `si` at (row, col), whose formula text
  // is `text` (a pool text) and whose `ref` attribute is `ref` (raw; a
  // missing or unreadable range puts no bound on the group). A later first
  // cell of the same group replaces it. Gives the text's form
  // (formula_form_of), which the group's cells share.
  std::uint64_t add_group(std::string_view si, std::string_view text, std::uint32_t row, std::uint32_t col,
                          std::optional<std::string_view> ref);

  // A group: its first cell's text (a pool text) and references, where
  // that cell is and how far the group reaches.
  struct Group {
    std::string_view text;
    std::vector<FormulaRef> refs;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t last_row = UINT32_MAX;
    std::uint32_t last_col = UINT32_MAX;
    std::uint64_t version = 0;  // which first cell of the group, of those met here
    std::uint64_t form = 0;
  };

  // A filled cell's formula: its id, and its form, or 0 when a reference
  // moved off the sheet and the form is the text's own.
  struct Filled {
    StringId id = 0;
    std::uint64_t form = 0;
  };
  // The formula of another cell of group `si` at (row, col), interned into
  // `pool`; none when the group has no first cell yet or the cell lies
  // outside the group's range or above or left of its first cell, or when
  // the fill budget is spent.
  std::optional<Filled> formula_at(std::string_view si, std::uint32_t row, std::uint32_t col, StringPool& pool) {
    return fill(group_for_fill(si), row, col, pool);
  }

  // The same in two steps, for a cell that asks more of its group than its
  // formula, so the group is looked up once: the group `si` (null when it
  // has no first cell here or before), then the fill from it. The group
  // stays valid until a group is added or taken.
  const Group* group_for_fill(std::string_view si);
  std::optional<Filled> fill(const Group* group, std::uint32_t row, std::uint32_t col, StringPool& pool);

  // For a scan cut into pieces: what filling (row, col) from `group` (or
  // group `si`) would spend of the budget, or none when it would fill
  // nothing whatever the budget; the budget left and spent.
  static std::optional<std::uint64_t> fill_cost(const Group* group, std::uint32_t row, std::uint32_t col);
  std::optional<std::uint64_t> fill_cost(std::string_view si, std::uint32_t row, std::uint32_t col) const {
    return fill_cost(find(si), row, col);
  }
  std::uint64_t budget() const { return budget_; }
  std::uint64_t spent() const { return spent_; }

  // Whether the groups of `before` a piece filled cells from are still
  // those here: no first cell of theirs was met again since it was cut.
  bool still_holds_groups_of(const SharedFormulas& piece) const;

  // Takes the groups of `later`, which read the cells right after those
  // read here, and what it spent, as though those cells had been read
  // here: a later first cell of a group replaces the one here. `rebase`
  // gives, for a text of `later`'s pool, the same text in this one's.
  //
  // Taken with their texts still in `later`'s pool, the groups get texts of
  // this one's by rebase_since(version() before the take, rebase) once
  // nothing reads them.
  template <class Rebase>
  void take_later(SharedFormulas&& later, Rebase&& rebase) {
    recent_ = {};
    for (auto& [si, group] : later.groups_) {
      group.text = rebase(group.text);
      group.version = ++versions_;
      groups_.insert_or_assign(si, std::move(group));
    }
    budget_ -= std::min(budget_, later.spent_);
    spent_ += later.spent_;
  }
  std::uint64_t version() const { return versions_; }
  bool empty() const { return groups_.empty(); }
  template <class Rebase>
  void rebase_since(std::uint64_t version, Rebase&& rebase) {
    for (auto& [si, group] : groups_) {
      if (group.version > version) group.text = rebase(group.text);
    }
  }

 private:
  // The group `si` here, or else before; `before` tells which. It notes
  // what it found in recent_, so one object is not asked from two threads
  // at once (a piece reads the maps of `before_` directly).
  const Group* find(std::string_view si, bool* before = nullptr) const;
  static std::uint64_t cost_of(const Group& group) { return group.text.size() + 8 * group.refs.size(); }

  const SharedFormulas* before_ = nullptr;
  std::unordered_map<std::string, Group> groups_;
  // The groups of before_ filled from, with the version each had then.
  std::unordered_map<std::string, std::uint64_t> used_before_;
  std::uint64_t versions_ = 0;
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  // The groups the last fills came from, by the last byte of their `si`:
  // a row's filled cells come from the same few groups as the row before.
  // Nodes of the maps never move.
  struct Recent {
    std::string si;
    const Group* group = nullptr;
    bool before = false;
    bool noted = false;  // in used_before_
  };
  mutable std::array<Recent, 8> recent_;
  Recent& recent_slot(std::string_view si) const { return recent_[si.empty() ? 0 : si.back() & 7]; }
  std::string shifted_;  // a fill's text, before it is interned
};

}  // namespace gridlark
