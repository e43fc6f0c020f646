// Where a user interface should look: per changed sheet, small rectangles
// of cells on the old side, the new side or both, each with the kind of
// change it marks, one row and column of context, clipped to the sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/src/output/json/pretty_json.h"
#include "ui_payload/src/snapshot/sheet_groups.h"
#include "ui_payload/src/snapshot/sheet_snapshot.h"

namespace gridlark {

struct InterestRect {
  std::string id;    // "ir-{n}", numbered from 1 per sheet
  std::string kind;  // "row_added", "cell", "move_src", ...
  std::string side;  // "old", "new" or "both"
  std::uint32_t row_start = 0;  // inclusive, zero-based
  std::uint32_t row_end = 0;
  std::uint32_t col_start = 0;
  std::uint32_t col_end = 0;
  std::optional<std::string> move_id;
};

struct SheetInterestRects {
  std::string sheet;
  std::vector<InterestRect> rects;  // never empty
};

// Everything that tells two rectangles apart: the bounds, and the kind, the
// side and the move id joined by NULs (short enough to stay inline).
struct InterestRectKey {
  std::uint32_t bounds[4] = {};
  std::string label;
  friend bool operator==(const InterestRectKey&, const InterestRectKey&) = default;
};
struct InterestRectKeyHash {
  std::size_t operator()(const InterestRectKey& key) const noexcept;
};

// The rectangles of one sheet as they are being collected: those already
// listed, by their keys, and the next number.
struct InterestRectList {
  std::vector<InterestRect> rects;
  std::unordered_set<InterestRectKey, InterestRectKeyHash> seen;
  std::uint32_t counter = 1;
};

// Appends the rectangle unless an equal one (kind, side, bounds, move id) is
// listed already; only an appended one takes a number.
void push_interest_rect(InterestRectList& list, std::string_view kind, std::string_view side,
                        std::uint32_t row_start, std::uint32_t row_end, std::uint32_t col_start,
                        std::uint32_t col_end, std::optional<std::string_view> move_id);

// One entry per group with at least one rectangle, in the groups' order (by
// the bytes of the sheet name). Sizes come from the snapshots of the group's
// own name on each side; there is no fallback through renames.
[[nodiscard]] std::vector<SheetInterestRects> build_interest_rects(const SheetOpGroups& groups,
                                                                   const std::vector<SheetSnapshot>& old_sheets,
                                                                   const std::vector<SheetSnapshot>& new_sheets,
                                                                   const PreviewOptions& options);

// "interest_rects": [...]; the caller leaves the field out when empty.
void write_interest_rects_field(PrettyWriter& w, const std::vector<SheetInterestRects>& entries);

}  // namespace gridlark
