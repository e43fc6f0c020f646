/*
 * Turns the operations on each changed sheet into small rectangles of cells and writes them as
 * JSON. For each group, build_interest_rects looks up the sheet's old and new sizes, feeds the
 * operations in order to a SheetRects and keeps the result if it is not empty. SheetRects chooses
 * the side and one of three shapes: a band of rows, a band of columns or a block. Each shape is
 * padded and clipped, then passed to push_interest_rect, which drops repeats and gives out ids.
 * The list and its counter belong to one sheet, so numbering starts again with the next.
 */
#include "ui_payload/src/lib/interest_rects.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "core/src/model/common/fx_hash.h"
#include "core/src/model/common/saturating.h"
#include "ui_payload/src/snapshot/block_last.h"
#include "ui_payload/src/snapshot/snapshot_sizes.h"

namespace gridlark {
namespace {

// The bounds that rectangles are clipped against. The name is a view, so its text must outlive the
// Side; the callers here pass literals.
struct Side {
  std::string_view name;
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;
};

// Collects the rectangles of one sheet's operations on its three sides.
class SheetRects {
 public:
  SheetRects(Side old_side, Side new_side, Side both, const PreviewOptions& options)
      : old_(old_side), new_(new_side), both_(both), options_(options) {}

  // An operation that matches no branch, such as SheetAdded, adds nothing. Removals are marked on
  // the old side and additions on the new one, because that is the side on which their index has a
  // meaning.
  void add(const DiffOp& op) {
    if (const auto* added = std::get_if<RowAdded>(&op)) {
      row_band(new_, "row_added", added->row_idx, 1, std::nullopt);
    } else if (const auto* removed = std::get_if<RowRemoved>(&op)) {
      row_band(old_, "row_removed", removed->row_idx, 1, std::nullopt);
    } else if (const auto* cluster = std::get_if<DuplicateKeyCluster>(&op)) {
      // Rows are taken one at a time, so neighbours 3 and 4 give two overlapping bands, while a
      // row listed twice gives one, as push_interest_rect drops the repeat.
      for (const std::uint32_t r : cluster->left_rows) row_band(old_, "row_cluster", r, 1, std::nullopt);
      for (const std::uint32_t r : cluster->right_rows) row_band(new_, "row_cluster", r, 1, std::nullopt);
    } else if (const auto* replaced = std::get_if<RowReplaced>(&op)) {
      row_band(old_, "row_replaced", replaced->row_idx, 1, std::nullopt);
      // The same index is tried on both sides, and a side too short for it is passed over: row 1
      // with 10 old rows and 1 new row marks the old side alone.
      row_band(new_, "row_replaced", replaced->row_idx, 1, std::nullopt);
    } else if (const auto* col_added = std::get_if<ColumnAdded>(&op)) {
      col_band(new_, "col_added", col_added->col_idx, 1, std::nullopt);
    } else if (const auto* col_removed = std::get_if<ColumnRemoved>(&op)) {
      col_band(old_, "col_removed", col_removed->col_idx, 1, std::nullopt);
    } else if (const auto* moved = std::get_if<BlockMovedRows>(&op)) {
      const std::string id =
          fmt::format("r:{}+{}->{}", moved->src_start_row, moved->row_count, moved->dst_start_row);
      // Both ends carry the same id, which links the two rectangles: moving rows 5 and 6 to row 0
      // gives r:5+2->0 on each.
      row_band(old_, "move_src", moved->src_start_row, moved->row_count, id);
      row_band(new_, "move_dst", moved->dst_start_row, moved->row_count, id);
    } else if (const auto* moved_cols = std::get_if<BlockMovedColumns>(&op)) {
      const std::string id =
          fmt::format("c:{}+{}->{}", moved_cols->src_start_col, moved_cols->col_count, moved_cols->dst_start_col);
      col_band(old_, "move_src", moved_cols->src_start_col, moved_cols->col_count, id);
      col_band(new_, "move_dst", moved_cols->dst_start_col, moved_cols->col_count, id);
    } else if (const auto* rect = std::get_if<BlockMovedRect>(&op)) {
      const std::string id = fmt::format("rect:{},{}+{}x{}->{},{}", rect->src_start_row, rect->src_start_col,
                                         rect->src_row_count, rect->src_col_count, rect->dst_start_row,
                                         rect->dst_start_col);
      block(old_, "move_src", rect->src_start_row, rect->src_row_count, rect->src_start_col, rect->src_col_count,
            id);
      // The destination takes its height and width from the source counts, as a move keeps the
      // block's size.
      block(new_, "move_dst", rect->dst_start_row, rect->src_row_count, rect->dst_start_col, rect->src_col_count,
            id);
    } else if (const auto* rect_replaced = std::get_if<RectReplaced>(&op)) {
      // This side is the overlap of the two sheets, so a rectangle on it, padding included, lies
      // within both snapshots.
      block(both_, "rect_replaced", rect_replaced->start_row, rect_replaced->row_count, rect_replaced->start_col,
            rect_replaced->col_count, std::nullopt);
    } else if (const auto* edited = std::get_if<CellEdited>(&op)) {
      block(both_, "cell", edited->addr.row, 1, edited->addr.col, 1, std::nullopt);
    }
  }

  // Leaves the seen keys and the counter behind, so call it once, after the last add.
  std::vector<InterestRect> take() { return std::move(list_.rects); }

 private:
  // Rows [start, start + count) over the first columns of the side.
  void row_band(const Side& side, std::string_view kind, std::uint32_t start, std::uint32_t count,
                std::optional<std::string_view> move_id) {
    // With 300 columns, a band of 80 and a padding of 1, cl is 80 and the last column is 79 + 1 =
    // 80.
    const std::uint32_t cl = std::min(side.cols, options_.band_cols);
    // Past this check the side has at least one row and one column, so the subtractions of 1 below
    // cannot wrap.
    if (start >= side.rows || count == 0 || cl == 0) return;
    const std::uint32_t last = block_last(start, count, side.rows);
    // Saturating arithmetic keeps row 0 less its padding at 0, and the min holds the far edge on
    // the sheet.
    push_interest_rect(list_, kind, side.name, saturating_sub(start, options_.pad_rows),
                       std::min(side.rows - 1, saturating_add(last, options_.pad_rows)), 0,
                       std::min(side.cols - 1, saturating_add(cl - 1, options_.pad_cols)), move_id);
  }

  // Columns [start, start + count) over the first rows of the side.
  void col_band(const Side& side, std::string_view kind, std::uint32_t start, std::uint32_t count,
                std::optional<std::string_view> move_id) {
    const std::uint32_t rl = std::min(side.rows, options_.band_rows);
    // The mirror of the check in row_band: here the start is a column, and an empty side has no
    // rows to show.
    if (start >= side.cols || count == 0 || rl == 0) return;
    const std::uint32_t last = block_last(start, count, side.cols);
    push_interest_rect(list_, kind, side.name, 0, std::min(side.rows - 1, saturating_add(rl - 1, options_.pad_rows)),
                       saturating_sub(start, options_.pad_cols), std::min(side.cols - 1, saturating_add(last, options_.pad_cols)),
                       move_id);
  }

  void block(const Side& side, std::string_view kind, std::uint32_t row, std::uint32_t row_count, std::uint32_t col,
             std::uint32_t col_count, std::optional<std::string_view> move_id) {
    // A block whose first cell is off the side is dropped whole; one that starts inside and runs
    // past the edge is clipped.
    if (row >= side.rows || row_count == 0 || col >= side.cols || col_count == 0) return;
    const std::uint32_t row_last = block_last(row, row_count, side.rows);
    const std::uint32_t col_last = block_last(col, col_count, side.cols);
    push_interest_rect(list_, kind, side.name, saturating_sub(row, options_.pad_rows),
                       std::min(side.rows - 1, saturating_add(row_last, options_.pad_rows)), saturating_sub(col, options_.pad_cols),
                       std::min(side.cols - 1, saturating_add(col_last, options_.pad_cols)), move_id);
  }

  Side old_;
  Side new_;
  Side both_;
  // Held by reference, so the options must outlive this object.
  const PreviewOptions& options_;
  InterestRectList list_;
};

}  // namespace

// Uses just the fields that the key's operator== compares, so equal keys hash alike. Anything
// added here must be compared there too.
std::size_t InterestRectKeyHash::operator()(const InterestRectKey& key) const noexcept {
  std::size_t hash = std::hash<std::string>{}(key.label);
  for (const std::uint32_t bound : key.bounds) hash = fx_step(hash, bound);
  return hash;
}

void push_interest_rect(InterestRectList& list, std::string_view kind, std::string_view side,
                        std::uint32_t row_start, std::uint32_t row_end, std::uint32_t col_start,
                        std::uint32_t col_end, std::optional<std::string_view> move_id) {
  InterestRectKey key{.bounds = {row_start, row_end, col_start, col_end}};
  key.label.append(kind).push_back('\0');
  key.label.append(side);
  // The length 2 is needed because the literal begins with a NUL, where a plain C string would
  // end. The m records that an id is present, so an empty id still differs from none.
  if (move_id) key.label.append("\0m", 2).append(*move_id);
  // A repeat returns before the counter moves, so it leaves no gap in the ids.
  if (!list.seen.insert(std::move(key)).second) return;
  list.rects.push_back(InterestRect{
      .id = fmt::format("ir-{}", list.counter),
      .kind = std::string(kind),
      .side = std::string(side),
      .row_start = row_start,
      .row_end = row_end,
      .col_start = col_start,
      .col_end = col_end,
      .move_id = move_id ? std::optional<std::string>(*move_id) : std::nullopt,
  });
  // Stays at the largest value instead of wrapping to 0.
  list.counter = saturating_add(list.counter, 1);
}

std::vector<SheetInterestRects> build_interest_rects(const SheetOpGroups& groups,
                                                     const std::vector<SheetSnapshot>& old_sheets,
                                                     const std::vector<SheetSnapshot>& new_sheets,
                                                     const PreviewOptions& options) {
  const SnapshotSizes old_sizes(old_sheets);
  const SnapshotSizes new_sizes(new_sheets);
  std::vector<SheetInterestRects> entries;
  // The groups hold pointers to operations, which must stay alive during this call; the rectangles
  // copy their text and need nothing afterwards.
  for (const auto& [name, ops] : groups) {
    const SheetSize old_size = old_sizes.of(name);
    const SheetSize new_size = new_sizes.of(name);
    // The shared side takes the smaller count on each axis: 3 by 4 and 10 by 4 give 3 by 4. If
    // either sheet has no cells, nothing can be marked on it.
    SheetRects rects(Side{"old", old_size.rows, old_size.cols}, Side{"new", new_size.rows, new_size.cols},
                     Side{"both", std::min(old_size.rows, new_size.rows), std::min(old_size.cols, new_size.cols)},
                     options);
    for (const DiffOp* op : ops) rects.add(*op);
    std::vector<InterestRect> list = rects.take();
    if (!list.empty()) entries.push_back(SheetInterestRects{.sheet = name, .rects = std::move(list)});
  }
  return entries;
}

void write_interest_rects_field(PrettyWriter& w, const std::vector<SheetInterestRects>& entries) {
  w.key("interest_rects");
  w.open_array();
  for (const SheetInterestRects& entry : entries) {
    w.element();
    w.open_object();
    w.write_string_field("sheet", entry.sheet);
    // Entries from build_interest_rects have rectangles; for an entry made elsewhere without them,
    // the key is left out.
    if (!entry.rects.empty()) {
      w.key("rects");
      w.open_array();
      for (const InterestRect& rect : entry.rects) {
        w.element();
        w.open_object();
        w.write_string_field("id", rect.id);
        w.write_string_field("kind", rect.kind);
        w.write_string_field("side", rect.side);
        w.write_u32_field("rowStart", rect.row_start);
        w.write_u32_field("rowEnd", rect.row_end);
        w.write_u32_field("colStart", rect.col_start);
        w.write_u32_field("colEnd", rect.col_end);
        if (rect.move_id) w.write_string_field("moveId", *rect.move_id);
        w.close_object();
      }
      w.close_array();
    }
    w.close_object();
  }
  w.close_array();
}

}  // namespace gridlark
