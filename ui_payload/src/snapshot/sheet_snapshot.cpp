/*
 * Picks the cells of each touched sheet to preview, turns them into display text and writes the
 * snapshots as JSON. A sheet within its limit is copied whole; otherwise its operations become
 * padded rectangles, and the cells inside are gathered by visiting positions or by scanning the
 * grid, whichever looks like less work. The cell budget is shared by reference between sheets, so
 * earlier sheets are served first, and a non-empty sheet met after it is spent keeps only its
 * sizes and a note. Texts are copied out of the string pool, so the snapshots do not depend on it
 * afterwards.
 */
#include "ui_payload/src/snapshot/sheet_snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/src/model/common/check.h"
#include "core/src/model/common/saturating.h"
#include "ui_payload/src/snapshot/block_last.h"

namespace gridlark {
namespace {

// 5e-324 written plainly takes 326 characters.
constexpr std::size_t kPlainNumberMaxChars = 330;

// Both ends are included, so a single cell has equal starts and ends, and no value stands for an
// empty rectangle.
struct PreviewRect {
  std::uint32_t row_start = 0;
  std::uint32_t row_end = 0;
  std::uint32_t col_start = 0;
  std::uint32_t col_end = 0;
};

// Ids here come from the workbook and must be in its pool, so one outside it fails the check
// instead of getting a placeholder name as in sheet_name_in.
std::string_view text_of(TextsView texts, StringId id) {
  GL_CHECK(id < texts.size(), "string id outside the pool");
  return texts[id];
}

// The length of a range with both ends included: 3 to 5 gives 3. It is 64 bits wide because 0 to
// 2^32 - 1 has 2^32 members. A reversed range counts as 1.
std::uint64_t extent(std::uint32_t start, std::uint32_t end) {
  return end < start ? 1 : std::uint64_t{end} - start + 1;
}

// The rectangles around one sheet's changes, in this sheet's own
// coordinates whichever side an index came from, widened by the padding.
std::vector<PreviewRect> change_rects(std::span<const DiffOp* const> ops, std::uint32_t rows, std::uint32_t cols,
                                      const PreviewOptions& options) {
  std::vector<PreviewRect> rects;
  if (rows == 0 || cols == 0) return rects;
  // A changed row is marked only over the first band_cols columns and a changed column only over
  // the first band_rows rows, so one change on a large sheet does not become a huge rectangle. A
  // band_cols of 0 drops the row bands, a band_rows of 0 the column bands.
  const std::uint32_t rl = std::min(rows, options.band_rows);
  const std::uint32_t cl = std::min(cols, options.band_cols);
  const auto row_band = [&](std::uint32_t first, std::uint32_t last) {
    if (cl > 0) rects.push_back({first, last, 0, cl - 1});
  };
  const auto col_band = [&](std::uint32_t first, std::uint32_t last) {
    if (rl > 0) rects.push_back({0, rl - 1, first, last});
  };
  // A block that starts outside this sheet is dropped, and one that starts inside but runs over is
  // cut at the edge: row 8 with 5 rows on a sheet of 10 becomes rows 8 to 9.
  const auto block = [&](std::uint32_t row, std::uint32_t row_count, std::uint32_t col, std::uint32_t col_count) {
    if (row < rows && row_count > 0 && col < cols && col_count > 0) {
      rects.push_back({row, block_last(row, row_count, rows), col, block_last(col, col_count, cols)});
    }
  };
  for (const DiffOp* op : ops) {
    if (const auto* added = std::get_if<RowAdded>(op)) {
      if (added->row_idx < rows) row_band(added->row_idx, added->row_idx);
    } else if (const auto* removed = std::get_if<RowRemoved>(op)) {
      if (removed->row_idx < rows) row_band(removed->row_idx, removed->row_idx);
    } else if (const auto* replaced = std::get_if<RowReplaced>(op)) {
      if (replaced->row_idx < rows) row_band(replaced->row_idx, replaced->row_idx);
    } else if (const auto* cluster = std::get_if<DuplicateKeyCluster>(op)) {
      for (const std::uint32_t r : cluster->left_rows) {
        if (r < rows) row_band(r, r);
      }
      for (const std::uint32_t r : cluster->right_rows) {
        if (r < rows) row_band(r, r);
      }
    } else if (const auto* col_added = std::get_if<ColumnAdded>(op)) {
      if (col_added->col_idx < cols) col_band(col_added->col_idx, col_added->col_idx);
    } else if (const auto* col_removed = std::get_if<ColumnRemoved>(op)) {
      if (col_removed->col_idx < cols) col_band(col_removed->col_idx, col_removed->col_idx);
    } else if (const auto* moved = std::get_if<BlockMovedRows>(op)) {
      // block_last needs a count above 0: with start 0 and count 0 its 64-bit end would wrap to
      // the top and mark the whole axis.
      if (moved->row_count > 0) {
        if (moved->src_start_row < rows) {
          row_band(moved->src_start_row, block_last(moved->src_start_row, moved->row_count, rows));
        }
        if (moved->dst_start_row < rows) {
          row_band(moved->dst_start_row, block_last(moved->dst_start_row, moved->row_count, rows));
        }
      }
    } else if (const auto* moved_cols = std::get_if<BlockMovedColumns>(op)) {
      if (moved_cols->col_count > 0) {
        if (moved_cols->src_start_col < cols) {
          col_band(moved_cols->src_start_col, block_last(moved_cols->src_start_col, moved_cols->col_count, cols));
        }
        if (moved_cols->dst_start_col < cols) {
          col_band(moved_cols->dst_start_col, block_last(moved_cols->dst_start_col, moved_cols->col_count, cols));
        }
      }
    } else if (const auto* rect = std::get_if<BlockMovedRect>(op)) {
      block(rect->src_start_row, rect->src_row_count, rect->src_start_col, rect->src_col_count);
      // A move has one size for both places, so the destination uses the source's counts.
      block(rect->dst_start_row, rect->src_row_count, rect->dst_start_col, rect->src_col_count);
    } else if (const auto* rect_replaced = std::get_if<RectReplaced>(op)) {
      block(rect_replaced->start_row, rect_replaced->row_count, rect_replaced->start_col, rect_replaced->col_count);
    } else if (const auto* edited = std::get_if<CellEdited>(op)) {
      block(edited->addr.row, 1, edited->addr.col, 1);
    }
  }
  // The saturating steps keep the padding from wrapping at either end: with a padding of 2 on 10
  // rows, rows 1 to 8 become 0 to 9. The early return for an empty sheet guarantees that rows - 1
  // and cols - 1 do not wrap.
  for (PreviewRect& rect : rects) {
    rect.row_start = saturating_sub(rect.row_start, options.pad_rows);
    rect.row_end = std::min(rows - 1, saturating_add(rect.row_end, options.pad_rows));
    rect.col_start = saturating_sub(rect.col_start, options.pad_cols);
    rect.col_end = std::min(cols - 1, saturating_add(rect.col_end, options.pad_cols));
  }
  return rects;
}

// Overlapping rectangles are counted in full each time, so this is the number of positions
// select_by_rects may have to visit, not the number of distinct ones.
std::uint64_t total_area(const std::vector<PreviewRect>& rects) {
  std::uint64_t area = 0;
  for (const PreviewRect& rect : rects) {
    // The rectangles are clipped to the sheet, so both factors are below 2^32 and the product fits
    // in 64 bits; only the sum needs saturating.
    const std::uint64_t product = extent(rect.row_start, rect.row_end) * extent(rect.col_start, rect.col_end);
    area = saturating_add(area, product);
  }
  return area;
}

// "Is (row, col) inside some rectangle?" without a loop over the rectangles:
// the rows are cut into bands at every rectangle edge, and each band holds
// the merged column ranges of the rectangles that cover it.
class RectIndex {
 public:
  // Rectangles over rows 0 to 4 and 3 to 6 give the edges 0, 3, 5 and 7, and so the bands 0 to 2,
  // 3 to 4 and 5 to 6; only the middle band merges the column ranges of both.
  explicit RectIndex(const std::vector<PreviewRect>& rects) {
    std::vector<std::uint64_t> edges;
    edges.reserve(rects.size() * 2);
    for (const PreviewRect& rect : rects) {
      edges.push_back(rect.row_start);
      // The first row after the rectangle, widened first so that an end at the largest 32-bit
      // index would not wrap to 0.
      edges.push_back(std::uint64_t{rect.row_end} + 1);
    }
    std::ranges::sort(edges);
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Rectangles by first row; a sweep keeps those covering the current band.
    std::vector<const PreviewRect*> by_start;
    by_start.reserve(rects.size());
    for (const PreviewRect& rect : rects) by_start.push_back(&rect);
    std::ranges::sort(by_start, {}, &PreviewRect::row_start);
    std::vector<const PreviewRect*> active;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::size_t next = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
      // No rectangle starts or ends between two neighbouring edges, so what covers the band's
      // first row covers the whole band.
      const std::uint64_t first = edges[e];
      while (next < by_start.size() && by_start[next]->row_start <= first) active.push_back(by_start[next++]);
      std::erase_if(active, [&](const PreviewRect* rect) { return std::uint64_t{rect->row_end} < first; });
      // Rows between rectangles get no band, which is why contains must also check last_row.
      if (active.empty()) continue;
      ranges.clear();
      for (const PreviewRect* rect : active) ranges.emplace_back(rect->col_start, rect->col_end);
      std::ranges::sort(ranges);
      Band band{first, edges[e + 1] - 1, ranges_.size()};
      for (const auto& [start, end] : ranges) {
        // The size test keeps a band's first range from merging into the previous band's last one.
        // The + 1 also joins ranges that merely touch: 0 to 3 and 4 to 6 become 0 to 6. Comparing
        // with the last range is enough because the starts are sorted.
        if (ranges_.size() > band.first_range && std::uint64_t{start} <= std::uint64_t{ranges_.back().second} + 1) {
          ranges_.back().second = std::max(ranges_.back().second, end);
        } else {
          ranges_.emplace_back(start, end);
        }
      }
      band.end_range = ranges_.size();
      bands_.push_back(band);
    }
  }

  // Two binary searches: the last band starting at or before the row, then the last of its ranges
  // starting at or before the column. Ranges in a band are disjoint, so no other can match: with 0
  // to 3 and 8 to 9, column 5 finds 0 to 3 and fails on its end.
  bool contains(std::uint32_t row, std::uint32_t col) const {
    const auto band = std::ranges::upper_bound(bands_, std::uint64_t{row}, {}, &Band::first_row);
    if (band == bands_.begin()) return false;
    const Band& found = *std::prev(band);
    if (row > found.last_row) return false;
    const auto begin = ranges_.begin() + static_cast<std::ptrdiff_t>(found.first_range);
    const auto end = ranges_.begin() + static_cast<std::ptrdiff_t>(found.end_range);
    const auto range = std::upper_bound(begin, end, col, [](std::uint32_t c, const auto& r) { return c < r.first; });
    return range != begin && col <= std::prev(range)->second;
  }

 private:
  // A run of rows covered by the same rectangles. last_row is included, end_range is not. The
  // ranges are kept as positions because iterators would not survive the growth of ranges_.
  struct Band {
    std::uint64_t first_row = 0;
    std::uint64_t last_row = 0;
    std::size_t first_range = 0;
    std::size_t end_range = 0;
  };
  // Ascending and without overlap, as the binary search in contains requires.
  std::vector<Band> bands_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // per band, sorted and disjoint
};

struct Selection {
  std::vector<PreviewCell> cells;
  std::uint64_t taken = 0;
};

// Walks the stored cells once, keeping those inside some rectangle (all of
// them without rectangles), until `limit` or the budget runs out.
void select_by_scan(Selection& out, const Grid& grid, TextsView texts,
                    const std::vector<PreviewRect>& rects, std::uint64_t limit, std::uint64_t& budget) {
  const std::optional<RectIndex> index = rects.empty() ? std::nullopt : std::optional<RectIndex>(rects);
  // for_each_cell cannot stop early; once full, the rest is passed over.
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (out.taken >= limit || budget == 0) return;
    if (index && !index->contains(row, col)) return;
    make_preview_cell(out.cells, texts, row, col, cell);
    ++out.taken;
    --budget;
  });
}

// Visits the rectangles' positions in order; only included positions are
// remembered, since an empty one costs nothing when met again.
void select_by_rects(Selection& out, const Grid& grid, TextsView texts,
                     const std::vector<PreviewRect>& rects, std::uint64_t limit, std::uint64_t& budget) {
  std::unordered_set<std::uint64_t, FxKeyHash> included;
  // Rectangles follow the order of the operations, so when the limit ends the walk, the
  // surroundings of earlier changes are kept and later ones may show nothing. The cells are stored
  // in this order too, not sorted by position.
  for (const PreviewRect& rect : rects) {
    for (std::uint64_t row = rect.row_start; row <= rect.row_end; ++row) {
      for (std::uint64_t col = rect.col_start; col <= rect.col_end; ++col) {
        if (out.taken >= limit || budget == 0) return;
        // The row in the upper half and the column in the lower give each position its own key.
        // The counters are already 64 bits wide, so the shift loses nothing.
        const std::uint64_t key = (row << 32) | col;
        if (included.contains(key)) continue;
        const auto r = static_cast<std::uint32_t>(row);
        const auto c = static_cast<std::uint32_t>(col);
        if (const Cell* cell = grid.get_cell(r, c)) {
          included.insert(key);
          make_preview_cell(out.cells, texts, r, c, *cell);
          ++out.taken;
          --budget;
        }
      }
    }
  }
}

SheetSnapshot snapshot_of(const Sheet& sheet, std::string_view name, TextsView texts,
                          std::span<const DiffOp* const> ops, const PreviewOptions& options, std::uint64_t& budget) {
  const Grid& grid = sheet.grid;
  SheetSnapshot snapshot{.name = std::string(name), .nrows = grid.nrows(), .ncols = grid.ncols()};
  const std::uint64_t total = grid.cell_count();
  const auto total32 = saturating_cast<std::uint32_t>(total);
  if (total == 0) return snapshot;
  // With 300 cells of budget left and a sheet maximum of 1000, a sheet of 500 cells is not copied
  // whole but limited to 300.
  std::uint64_t limit = std::min(budget, options.max_cells_per_sheet);
  snapshot.total_non_empty_cells = total32;
  if (total <= limit) {
    snapshot.cells.reserve(total);
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      make_preview_cell(snapshot.cells, texts, row, col, cell);
    });
    // Cannot wrap: total is at most limit, and limit is at most the budget.
    budget -= total;
    snapshot.included_cells = total32;
    return snapshot;
  }
  if (limit == 0) {
    snapshot.truncated = true;
    snapshot.note = "Preview limited: snapshot budget reached.";
    return snapshot;
  }
  const std::vector<PreviewRect> rects = change_rects(ops, grid.nrows(), grid.ncols(), options);
  Selection selection;
  // Compares the positions to visit with the stored cells to walk: an area of 50 on a sheet of
  // 10000 cells takes at most 50 lookups, while an area of 6000 over 100 cells is better scanned.
  // Without rectangles the scan keeps the first cells it meets. When the limit cuts in, the two
  // ways can keep different cells.
  if (rects.empty() || total_area(rects) > total) {
    select_by_scan(selection, grid, texts, rects, limit, budget);
  } else {
    select_by_rects(selection, grid, texts, rects, limit, budget);
  }
  snapshot.cells = std::move(selection.cells);
  snapshot.included_cells = saturating_cast<std::uint32_t>(selection.taken);
  // Cells outside the rectangles are left out even if the limit was not reached, and the sheet
  // then counts as truncated too.
  snapshot.truncated = snapshot.included_cells < total32;
  if (snapshot.truncated) {
    snapshot.note = fmt::format("Preview limited: showing {} of {} non-empty cells.", snapshot.included_cells, total32);
  }
  return snapshot;
}

}  // namespace

// Gives the shortest digits that read back as the same double, without an exponent: 1e21 becomes a
// 1 with 21 zeros. NaN is handled first because to_chars has its own spelling for it.
std::string plain_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  char text[kPlainNumberMaxChars];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  GL_CHECK(written.ec == std::errc(), "plain number text overflowed its buffer");
  return std::string(text, written.ptr);
}

void make_preview_cell(std::vector<PreviewCell>& cells, TextsView texts,
                       std::uint32_t row, std::uint32_t col, const Cell& cell) {
  PreviewCell preview{.row = row, .col = col};
  if (const std::optional<CellValue> value = cell.value()) {
    switch (value->kind) {
      case ValueKind::Blank:
        // An empty string, which keeps a blank value apart from a cell without any value, whose
        // optional stays unset.
        preview.value.emplace();
        break;
      case ValueKind::Number:
        preview.value = plain_number_text(value->number);
        break;
      case ValueKind::Text:
      case ValueKind::Error:
        preview.value = std::string(text_of(texts, value->id));
        break;
      case ValueKind::Bool:
        preview.value = value->boolean ? "TRUE" : "FALSE";
        break;
    }
  }
  if (const std::optional<StringId> formula = cell.formula()) {
    // The equals sign is added here, so the pool's formula text is expected without one.
    preview.formula = fmt::format("={}", text_of(texts, *formula));
  }
  cells.push_back(std::move(preview));
}

std::vector<SheetSnapshot> build_sheet_snapshots(std::span<const Sheet> sheets, const TouchedSheets& touched,
                                                 TextsView texts, const SheetOpGroups& groups,
                                                 const PreviewOptions& options, std::uint64_t& budget) {
  std::vector<SheetSnapshot> snapshots;
  if (touched.empty()) return snapshots;
  for (const Sheet& sheet : sheets) {
    // Compares ids, not texts, so the workbook and the report must use the same pool's numbering.
    if (!touched.contains(sheet.name)) continue;
    const std::string_view name = text_of(texts, sheet.name);
    // The group is looked up by this side's name. A sheet renamed since may find no operations
    // under its old name; if it is over its limit, it then gets the first cells of a scan.
    snapshots.push_back(snapshot_of(sheet, name, texts, group_of(groups, name), options, budget));
  }
  return snapshots;
}

void write_workbook_snapshot_field(PrettyWriter& w, std::string_view key, const WorkbookSnapshot& snapshot) {
  w.key(key);
  w.open_object();
  w.key("sheets");
  w.open_array();
  for (const SheetSnapshot& sheet : snapshot.sheets) {
    w.element();
    w.open_object();
    w.write_string_field("name", sheet.name);
    w.write_u32_field("nrows", sheet.nrows);
    w.write_u32_field("ncols", sheet.ncols);
    w.key("cells");
    w.open_array();
    for (const PreviewCell& cell : sheet.cells) {
      w.element();
      w.open_object();
      w.write_u32_field("row", cell.row);
      w.write_u32_field("col", cell.col);
      w.write_optional_string_field("value", cell.value);
      w.write_optional_string_field("formula", cell.formula);
      w.close_object();
    }
    w.close_array();
    w.write_bool_field("truncated", sheet.truncated);
    w.write_u32_field("included_cells", sheet.included_cells);
    w.write_u32_field("total_non_empty_cells", sheet.total_non_empty_cells);
    // Only a sheet with a note has this key, so readers must not rely on it.
    if (sheet.note) w.write_string_field("note", *sheet.note);
    w.close_object();
  }
  w.close_array();
  w.close_object();
}

}  // namespace gridlark
