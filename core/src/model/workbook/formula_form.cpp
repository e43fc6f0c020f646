#include "core/src/model/workbook/formula_form.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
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
// Columns a band remembers a last text for: the application's widest
// sheet. A sparse grid's width comes from the addresses it was given and
// may be far past that (a damaged part is refused only once read); columns
// beyond share slots, which only costs a text read again.
constexpr std::uint32_t kColumnSlots = 16384;

char coord_mark(const RefCoord& coord) {
  if (!coord.present) return '-';
  return coord.absolute ? 'a' : 'r';
}

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Where the row number of a reference is written in a formula text.
struct RowDigits {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The form of `text`, with the byte ranges of the row numbers of its
// references in `rows` when it is given.
std::uint64_t form_with_rows(std::string_view text, std::vector<RowDigits>* rows) {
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
  if (rows != nullptr) rows->clear();
  for (const FormulaRef& ref : tokens.refs) {
    copy_to(ref.begin);
    copied = ref.end;
    bytes.push_back(kMark);
    bytes.push_back(coord_mark(ref.row));
    bytes.push_back(coord_mark(ref.col));
    if (rows != nullptr && ref.row.present) {
      // A reference ends with its row's digits.
      std::uint32_t begin = ref.end;
      while (begin > ref.begin && is_digit(text[begin - 1])) --begin;
      rows->push_back({begin, ref.end});
    }
  }
  copy_to(text.size());
  const std::uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  return h == 0 ? 1 : h;  // 0 marks "no form" in the grid's storage
}

// Whether `text` is `before` with only the row numbers `rows` of its
// references written otherwise, each by digits naming a row of the sheet:
// the references then lex as before, word for word, with the same marks,
// and every other byte is the same, so the form is the same.
bool rows_renumbered(std::string_view before, std::span<const RowDigits> rows, std::string_view text) {
  std::size_t from = 0;  // in before
  std::size_t at = 0;    // in text
  for (const RowDigits& digits : rows) {
    const std::size_t same = digits.begin - from;
    if (text.size() - at < same || text.substr(at, same) != before.substr(from, same)) return false;
    at += same;
    if (!row_number_in_range(text, at)) return false;
    from = digits.end;
  }
  return text.substr(at) == before.substr(from);
}

}  // namespace

std::uint64_t formula_form_of(std::string_view text) { return form_with_rows(text, nullptr); }

namespace {

// The forms of one band of rows, each text's read once: a slot per id hash
// remembers the last text seen there, which catches a formula repeated down
// a column, and each column its last text read, which catches one written
// out in every row with only its row numbers changed (=SUM(A5:C5),
// =SUM(A6:C6)).
class BandForms {
 public:
  BandForms(const StringPool& pool, std::span<const std::uint64_t> known, std::uint32_t ncols)
      : pool_(pool), known_(known), columns_(std::clamp<std::uint32_t>(ncols, 1, kColumnSlots)) {}

  std::uint64_t form_of(std::uint32_t col, StringId id) {
    if (id < known_.size() && known_[id] != 0) return known_[id];
    Recent& slot = recent_[fx_step(0, id) % kRecentSlots];
    if (slot.form != 0 && slot.id == id) return slot.form;
    const std::string_view text = pool_.resolve(id);
    Column& column = columns_[col % columns_.size()];
    if (column.form == 0 || !rows_renumbered(column.text, column.rows, text)) {
      column.form = form_with_rows(text, &column.rows);
      column.text = text;
    }
    slot = {id, column.form};
    return slot.form;
  }

 private:
  struct Recent {
    StringId id = 0;
    std::uint64_t form = 0;
  };
  struct Column {
    std::string_view text;  // a pool text: they never move
    std::vector<RowDigits> rows;
    std::uint64_t form = 0;
  };
  const StringPool& pool_;
  std::span<const std::uint64_t> known_;
  std::array<Recent, kRecentSlots> recent_{};
  std::vector<Column> columns_;
};

}  // namespace

void compute_formula_forms(Grid& grid, const StringPool& pool, std::span<const std::uint64_t> known) {
  if (grid.is_dense()) {
    // Bands of rows on the thread pool, each writing the forms of its own
    // rows in place: the pool only reads while the caller waits, and the
    // texts never move.
    const std::span<std::uint64_t> forms = grid.dense_form_slots();
    const std::size_t bands = (grid.nrows() + kBandRows - 1) / kBandRows;
    tbb::parallel_for(std::size_t{0}, bands, [&](std::size_t band) {
      BandForms band_forms(pool, known, grid.ncols());
      const auto first = static_cast<std::uint32_t>(band * kBandRows);
      const std::uint32_t last = std::min<std::uint32_t>(grid.nrows(), first + kBandRows);
      for (std::uint32_t row = first; row < last; ++row) {
        const std::span<const Cell> cells = grid.row_slots(row);
        const std::span<std::uint64_t> row_forms = forms.subspan(std::size_t{row} * grid.ncols(), grid.ncols());
        for (std::uint32_t col = 0; col < cells.size(); ++col) {
          if (const auto id = cells[col].formula()) row_forms[col] = band_forms.form_of(col, *id);
        }
      }
    });
    return;
  }
  using Placed = std::pair<std::uint64_t, std::uint64_t>;  // (row << 32 | col, form)
  auto forms = std::make_unique<BandForms>(pool, known, grid.ncols());
  std::vector<Placed> placed;
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (const auto id = cell.formula()) {
      placed.emplace_back((static_cast<std::uint64_t>(row) << 32) | col, forms->form_of(col, *id));
    }
  });
  for (const auto& [key, form] : placed) {
    grid.set_formula_form(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), form);
  }
}

}  // namespace gridlark
