#include "core/src/model/workbook/formula_form.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/model/common/fx_hash.h"
#include "core/src/model/workbook/formula_refs.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {
namespace {

// Stands for a reference or a sheet name in the form bytes: a byte no
// formula text holds.
constexpr char kMark = '\0';

// compute_formula_forms: rows per band of a dense grid, and the texts a
// band remembers.
constexpr std::uint32_t kBandRows = 2048;
constexpr std::size_t kRecentSlots = 1024;

char coord_mark(const RefCoord& coord) {
  if (!coord.present) return '-';
  return coord.absolute ? 'a' : 'r';
}

}  // namespace

std::uint64_t formula_form_of(std::string_view text) {
  // One buffer per thread: the readers compute forms for many texts.
  thread_local std::string bytes;
  thread_local FormulaTokens tokens;
  bytes.clear();
  find_formula_tokens(text, tokens);
  std::size_t copied = 0;
  std::size_t next_prefix = 0;
  auto copy_to = [&](std::size_t begin) {
    // Sheet names before `begin` go first: they precede their references.
    for (; next_prefix < tokens.prefixes.size() && tokens.prefixes[next_prefix].begin < begin; ++next_prefix) {
      const SheetPrefix& p = tokens.prefixes[next_prefix];
      if (p.begin < copied) continue;
      bytes.append(text.substr(copied, p.begin - copied));
      bytes.push_back(kMark);
      bytes.push_back(p.external ? 'x' : 's');
      copied = p.end;
    }
    bytes.append(text.substr(copied, begin - copied));
  };
  for (const FormulaRef& ref : tokens.refs) {
    copy_to(ref.begin);
    copied = ref.end;
    bytes.push_back(kMark);
    bytes.push_back(coord_mark(ref.row));
    bytes.push_back(coord_mark(ref.col));
  }
  copy_to(text.size());
  const std::uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  return h == 0 ? 1 : h;  // 0 marks "no form" in the grid's storage
}

void compute_formula_forms(Grid& grid, const StringPool& pool, std::span<const std::uint64_t> known) {
  // Each distinct text is read once per band: a slot per id hash remembers
  // the last text seen there, which catches a formula repeated down a column.
  struct Recent {
    StringId id = 0;
    std::uint64_t form = 0;
  };
  auto form_of = [&](std::array<Recent, kRecentSlots>& recent, StringId id) {
    if (id < known.size() && known[id] != 0) return known[id];
    Recent& slot = recent[fx_step(0, id) % kRecentSlots];
    if (slot.form == 0 || slot.id != id) slot = {id, formula_form_of(pool.resolve(id))};
    return slot.form;
  };
  if (grid.is_dense()) {
    // Bands of rows on the thread pool, each writing the forms of its own
    // rows in place: the pool only reads while the caller waits, and the
    // texts never move.
    const std::span<std::uint64_t> forms = grid.dense_form_slots();
    const std::size_t bands = (grid.nrows() + kBandRows - 1) / kBandRows;
    tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t band) {
      std::array<Recent, kRecentSlots> recent{};
      const auto first = static_cast<std::uint32_t>(band * kBandRows);
      const std::uint32_t last = std::min<std::uint32_t>(grid.nrows(), first + kBandRows);
      for (std::uint32_t row = first; row < last; ++row) {
        const std::span<const Cell> cells = grid.row_slots(row);
        const std::span<std::uint64_t> row_forms = forms.subspan(std::size_t{row} * grid.ncols(), grid.ncols());
        for (std::uint32_t col = 0; col < cells.size(); ++col) {
          if (const auto id = cells[col].formula()) row_forms[col] = form_of(recent, *id);
        }
      }
    });
    return;
  }
  using Placed = std::pair<std::uint64_t, std::uint64_t>;  // (row << 32 | col, form)
  auto recent = std::make_unique<std::array<Recent, kRecentSlots>>();
  std::vector<Placed> placed;
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (const auto id = cell.formula()) {
      placed.emplace_back((static_cast<std::uint64_t>(row) << 32) | col, form_of(*recent, *id));
    }
  });
  for (const auto& [key, form] : placed) {
    grid.set_formula_form(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), form);
  }
}

}  // namespace gridlark
