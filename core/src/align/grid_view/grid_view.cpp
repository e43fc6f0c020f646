#include "core/src/align/grid_view/grid_view.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>

#include "core/src/align/grid_view/line_signatures.h"
#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/model/common/check.h"
#include "core/src/model/common/large_array.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {

// Builds the private parts of RowCells; the one friend of that class.
struct GridViewBuilder {
  static LargeArray<ViewCell>& cells(RowCells& rc) { return rc.cells_; }
  static std::vector<std::size_t>& offsets(RowCells& rc) { return rc.offsets_; }
  static std::vector<std::uint32_t>& counts(RowCells& rc) { return rc.counts_; }
  static void read_slots_of(RowCells& rc, const Grid& grid) { rc.dense_ = &grid; }
};

static_assert(std::forward_iterator<RowCellsRef::iterator>);

namespace {

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kParallelMinRows = 2048;
constexpr std::uint64_t kParallelMinStored = 200000;
constexpr std::uint32_t kParallelMinCols = 8;
// Rows of a dense grid per task: enough cells to outweigh the scheduling.
constexpr std::uint32_t kDenseRowGrain = 1024;
// Rows this short sort faster by insertion than by a general sort.
constexpr std::size_t kInsertionSortMax = 20;
// One streaming XXH3-128 state, as the memory estimate counts it.
constexpr std::uint64_t kHashStateBytes = 576;
// Cell bytes are gathered into chunks of this size before they reach XXH3:
// one update per cell would cost more than the hashing itself.
constexpr std::size_t kHashChunk = 512;

// A signature stream that buffers cell bytes; equal to SignatureStream.
class ChunkedSignature {
 public:
  void feed_cell(const Cell& cell, std::uint64_t form) { feed_parts(cell_signature_parts(cell, form)); }
  void feed_parts(const CellSignatureParts& parts) {
    if (used_ + kMaxCellSignatureBytes > kHashChunk) flush();
    used_ += parts.store(buffer_ + used_);
  }
  void feed_bytes(const unsigned char* bytes, std::size_t n) {
    if (used_ + n > kHashChunk) flush();
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
  }
  u128 digest() {
    XXH128_hash_t h;
    if (!streaming_) {
      h = XXH3_128bits(buffer_, used_);  // short lines never need a state
    } else {
      flush();
      h = XXH3_128bits_digest(&state_);
    }
    return make_u128(h.high64, h.low64);
  }

 private:
  void flush() {
    if (!streaming_) {
      XXH3_128bits_reset(&state_);
      streaming_ = true;
    }
    XXH3_128bits_update(&state_, buffer_, used_);
    used_ = 0;
  }
  XXH3_state_t state_;
  unsigned char buffer_[kHashChunk];
  std::size_t used_ = 0;
  bool streaming_ = false;
};

std::uint16_t first_or_zero(std::uint32_t first) {
  return first == kUnset ? 0 : saturating_cast<std::uint16_t>(first);
}

// Bytes the view of a sparse grid is estimated to hold.
std::uint64_t estimate_view_bytes(std::uint64_t nrows, std::uint64_t ncols, std::uint64_t stored) {
  if (stored >= (std::uint64_t{1} << 60)) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t e = saturating_mul<std::uint64_t>(56, nrows);
  e = saturating_add(e, saturating_mul<std::uint64_t>(32, ncols));
  e = saturating_add(e, saturating_mul<std::uint64_t>(16, stored));
  e = saturating_add(e, saturating_mul<std::uint64_t>(12, nrows));
  e = saturating_add(e, saturating_mul<std::uint64_t>(12, ncols));
  return saturating_add(e, saturating_mul<std::uint64_t>(kHashStateBytes, ncols));
}

void sort_row(std::span<ViewCell> row) {
  auto by_col = [](const ViewCell& a, const ViewCell& b) { return a.col < b.col; };
  if (row.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < row.size(); ++i) {
      for (std::size_t j = i; j > 0 && by_col(row[j], row[j - 1]); --j) std::swap(row[j], row[j - 1]);
    }
  } else {
    std::stable_sort(row.begin(), row.end(), by_col);
  }
}

// The class a record starts with; classification replaces all but LowInfo.
void set_initial_class(RowMeta& meta, RowCellsRef cells) {
  bool low = true;
  if (meta.non_blank_count >= 2) {
    low = false;
  } else if (meta.non_blank_count == 1 && !cells.empty()) {
    const Cell& cell = *cells.front().cell;
    if (cell.formula()) {
      low = false;
    } else if (const auto value = cell.value()) {
      low = value->kind == ValueKind::Blank || (value->kind == ValueKind::Text && value->id == 0);
    }
  }
  meta.frequency_class = low ? FrequencyClass::LowInfo : FrequencyClass::Common;
  meta.low_info = low;
}

RowMeta make_row_meta(std::uint32_t row, u128 signature, RowCellsRef cells, std::uint32_t count,
                      std::uint32_t first) {
  RowMeta meta;
  meta.signature = signature;
  meta.index = row;
  meta.non_blank_count = saturating_cast<std::uint16_t>(count);
  meta.first_non_blank = first_or_zero(first);
  set_initial_class(meta, cells);
  return meta;
}

ColMeta make_col_meta(std::uint32_t col, u128 signature, std::uint32_t count, std::uint32_t first) {
  return ColMeta{signature, col, saturating_cast<std::uint16_t>(count), first_or_zero(first)};
}

struct LineCounts {
  std::vector<std::uint32_t> row_count, row_first, col_count, col_first;
  LineCounts(std::uint32_t nrows, std::uint32_t ncols)
      : row_count(nrows, 0), row_first(nrows, kUnset), col_count(ncols, 0), col_first(ncols, kUnset) {}
  void add(std::uint32_t row, std::uint32_t col) {
    row_count[row] = saturating_add(row_count[row], 1);
    col_count[col] = saturating_add(col_count[col], 1);
    row_first[row] = std::min(row_first[row], col);
    col_first[col] = std::min(col_first[col], row);
  }
};

void check_inside(const Grid& grid, std::uint32_t row, std::uint32_t col) {
  GL_CHECK(row < grid.nrows() && col < grid.ncols(), "grid cell outside the grid's shape");
}

// The signature payload of each cell of a sparse view, in the view's cell
// order, kept while its row is hashed: its column then takes its rounded
// number without rounding it again. Empty where nothing was kept.
using CellPayloads = std::span<const std::uint64_t>;

// The parts of the view's `at`th cell.
CellSignatureParts view_cell_parts(const Cell& cell, std::uint64_t form, CellPayloads payloads, std::size_t at) {
  if (payloads.empty()) return cell_signature_parts(cell, form);
  return cell_signature_parts_by(cell, form, [&](double) { return payloads[at]; });
}

// A row's signature, each cell's payload written to `payloads` (the row's
// part of the view's payloads).
u128 hash_row_keeping_payloads(const Grid& grid, std::uint32_t row, RowCellsRef cells, std::uint64_t* payloads) {
  ChunkedSignature stream;
  for (const ViewCell vc : cells) {
    const CellSignatureParts parts = cell_signature_parts(*vc.cell, grid.formula_form(row, vc.col, *vc.cell));
    *payloads++ = parts.payload;
    stream.feed_parts(parts);
  }
  return stream.digest();
}

// Column signatures by one hash state per column, fed in row order.
void hash_columns_streaming(GridView& view, const LineCounts& counts, CellPayloads payloads) {
  const std::uint32_t ncols = view.grid->ncols();
  std::vector<ChunkedSignature> states(ncols);
  const Grid& grid = *view.grid;
  std::size_t at = 0;
  for (std::uint32_t row = 0; row < view.row_cells.size(); ++row) {
    for (const ViewCell vc : view.row_cells[row]) {
      if (vc.col < ncols) {
        states[vc.col].feed_parts(view_cell_parts(*vc.cell, grid.formula_form(row, vc.col, *vc.cell), payloads, at));
      }
      ++at;
    }
  }
  view.col_meta.resize(ncols);
  for (std::uint32_t col = 0; col < ncols; ++col) {
    view.col_meta[col] = make_col_meta(col, states[col].digest(), counts.col_count[col], counts.col_first[col]);
  }
}

// A cell in its column's list, with where its payload is kept.
struct ColumnCell {
  const Cell* cell = nullptr;
  std::uint64_t form = 0;
  std::size_t at = 0;  // the cell's place in the view's cell order
};

// Column signatures from per-column cell lists, hashed on the pool.
void hash_columns_parallel(GridView& view, const LineCounts& counts, CellPayloads payloads) {
  const std::uint32_t ncols = view.grid->ncols();
  std::vector<std::size_t> offsets(static_cast<std::size_t>(ncols) + 1, 0);
  for (std::uint32_t col = 0; col < ncols; ++col) offsets[col + 1] = offsets[col] + counts.col_count[col];
  // The forms are looked up here, so the parallel step only reads the list.
  std::vector<ColumnCell> cells(offsets[ncols]);
  std::vector<std::size_t> cursor(offsets.begin(), offsets.end() - 1);
  const Grid& grid = *view.grid;
  std::size_t at = 0;
  for (std::uint32_t row = 0; row < view.row_cells.size(); ++row) {
    for (const ViewCell vc : view.row_cells[row]) {
      if (vc.col < ncols) cells[cursor[vc.col]++] = ColumnCell{vc.cell, grid.formula_form(row, vc.col, *vc.cell), at};
      ++at;
    }
  }
  view.col_meta.resize(ncols);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, ncols), [&](const tbb::blocked_range<std::uint32_t>& r) {
    for (std::uint32_t col = r.begin(); col != r.end(); ++col) {
      ChunkedSignature stream;
      for (std::size_t k = offsets[col]; k < offsets[col + 1]; ++k) {
        stream.feed_parts(view_cell_parts(*cells[k].cell, cells[k].form, payloads, cells[k].at));
      }
      view.col_meta[col] = make_col_meta(col, stream.digest(), counts.col_count[col], counts.col_first[col]);
    }
  });
}

GridView build_sparse(const Grid& grid, const DiffConfig& config, const GridViewPlan& plan,
                      std::span<const u128> known) {
  const std::uint32_t nrows = grid.nrows();
  GridView view;
  view.grid = &grid;
  LineCounts counts(nrows, grid.ncols());
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    check_inside(grid, row, col);
    counts.add(row, col);
    view.holds_formulas |= cell.formula().has_value();
  });

  auto& offsets = GridViewBuilder::offsets(view.row_cells);
  auto& cells = GridViewBuilder::cells(view.row_cells);
  offsets.assign(static_cast<std::size_t>(nrows) + 1, 0);
  for (std::uint32_t row = 0; row < nrows; ++row) offsets[row + 1] = offsets[row] + counts.row_count[row];
  cells = LargeArray<ViewCell>::unwritten(offsets[nrows]);
  std::vector<std::size_t> cursor(offsets.begin(), offsets.end() - 1);
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    cells[cursor[row]++] = ViewCell{col, &cell};
  });

  // Rows are hashed here unless their signatures are known; each cell's
  // payload is then kept for its column (CellPayloads), unless a memory
  // budget has refused the parallel columns: those columns round again
  // rather than hold eight bytes more per cell.
  const bool keep_payloads = known.empty() && (plan.parallel_cols || !config.max_memory_mb);
  LargeArray<std::uint64_t> payloads;
  if (keep_payloads) payloads = LargeArray<std::uint64_t>::unwritten(offsets[nrows]);
  view.row_meta.resize(nrows);
  auto build_row = [&](std::uint32_t row) {
    std::span<ViewCell> list(cells.data() + offsets[row], offsets[row + 1] - offsets[row]);
    sort_row(list);
    const RowCellsRef row_cells = view.row_cells[row];
    u128 signature;
    if (!known.empty()) {
      signature = known[row];
    } else if (keep_payloads) {
      signature = hash_row_keeping_payloads(grid, row, row_cells, payloads.data() + offsets[row]);
    } else {
      signature = hash_row(grid, row, row_cells);
    }
    view.row_meta[row] = make_row_meta(row, signature, row_cells, counts.row_count[row], counts.row_first[row]);
  };
  if (plan.parallel_rows) {
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, nrows), [&](const tbb::blocked_range<std::uint32_t>& r) {
      for (std::uint32_t row = r.begin(); row != r.end(); ++row) build_row(row);
    });
  } else {
    for (std::uint32_t row = 0; row < nrows; ++row) build_row(row);
  }
  // The rows' classes need only their records, the columns only the cells:
  // each is counted while the other is hashed.
  tbb::parallel_invoke([&] { classify_frequencies(view.row_meta, config.rare_threshold, config.low_info_threshold); },
                       [&] {
                         const CellPayloads kept(payloads.data(), payloads.size());
                         if (plan.parallel_cols) {
                           hash_columns_parallel(view, counts, kept);
                         } else {
                           hash_columns_streaming(view, counts, kept);
                         }
                       });
  return view;
}

// Rows in blocks on the pool, each row's record from the counts and
// signatures of the one pass over the cells (dense_line_signatures), which
// the view takes over. The view is the one a sequential walk gives.
GridView build_dense(const Grid& grid, const DiffConfig& config, LineSignatures lines) {
  const std::uint32_t nrows = grid.nrows();
  const std::uint32_t ncols = grid.ncols();
  GridView view;
  view.grid = &grid;
  view.holds_formulas = lines.holds_formulas;
  GridViewBuilder::read_slots_of(view.row_cells, grid);
  auto& counts = GridViewBuilder::counts(view.row_cells);
  counts = std::move(lines.row_counts);
  view.row_meta.resize(nrows);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, nrows, kDenseRowGrain),
                    [&](const tbb::blocked_range<std::uint32_t>& r) {
                      for (std::uint32_t row = r.begin(); row != r.end(); ++row) {
                        const RowCellsRef cells = view.row_cells[row];
                        const std::uint32_t first = cells.empty() ? kUnset : cells.front().col;
                        view.row_meta[row] = make_row_meta(row, lines.rows[row], cells, counts[row], first);
                      }
                    },
                    tbb::simple_partitioner{});
  view.col_meta.resize(ncols);
  for (std::uint32_t col = 0; col < ncols; ++col) {
    view.col_meta[col] = make_col_meta(col, lines.cols[col], lines.col_counts[col], lines.col_firsts[col]);
  }
  classify_frequencies(view.row_meta, config.rare_threshold, config.low_info_threshold);
  return view;
}

bool counts_every_line(const LineSignatures& lines, const Grid& grid) {
  return lines.rows.size() == grid.nrows() && lines.row_counts.size() == grid.nrows() &&
         lines.cols.size() == grid.ncols() && lines.col_counts.size() == grid.ncols() &&
         lines.col_firsts.size() == grid.ncols();
}

}  // namespace

GridViewPlan plan_grid_view(const Grid& grid, const DiffConfig& config) {
  GridViewPlan plan;
  if (grid.is_dense()) return plan;
  const std::uint64_t stored = grid.cell_count();
  plan.estimate_bytes = estimate_view_bytes(grid.nrows(), grid.ncols(), stored);
  plan.parallel_rows = grid.nrows() >= kParallelMinRows && stored >= kParallelMinStored;
  bool budget_allows = true;
  if (config.max_memory_mb) {
    const std::uint64_t e = plan.estimate_bytes;
    const bool overflows = e > std::numeric_limits<std::uint64_t>::max() / 5;
    // 4194304 = 4 MiB: 5 * estimate < 4 * budget keeps the estimate under 80 %.
    budget_allows = !overflows && 5 * e < static_cast<std::uint64_t>(*config.max_memory_mb) * 4194304;
  }
  plan.parallel_cols = stored >= kParallelMinStored && grid.ncols() >= kParallelMinCols && budget_allows;
  return plan;
}

GridView build_grid_view(const Grid& grid, const DiffConfig& config, std::span<const u128> row_signatures) {
  GL_CHECK(row_signatures.empty() || row_signatures.size() == grid.nrows(), "one known signature per row");
  if (grid.is_dense()) return build_dense(grid, config, dense_line_signatures(grid));
  return build_sparse(grid, config, plan_grid_view(grid, config), row_signatures);
}

GridView build_grid_view(const Grid& grid, const DiffConfig& config, LineSignatures lines) {
  if (grid.is_dense() && counts_every_line(lines, grid)) return build_dense(grid, config, std::move(lines));
  return build_grid_view(grid, config, lines.rows);
}

u128 hash_row(const Grid& grid, std::uint32_t row, RowCellsRef cells) {
  ChunkedSignature stream;
  for (const ViewCell vc : cells) stream.feed_cell(*vc.cell, grid.formula_form(row, vc.col, *vc.cell));
  return stream.digest();
}

}  // namespace gridlark
