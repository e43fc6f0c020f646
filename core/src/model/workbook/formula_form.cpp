#include "core/src/model/workbook/formula_form.h"

#include <string>
#include <unordered_map>
#include <vector>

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

char coord_mark(const RefCoord& coord) {
  if (!coord.present) return '-';
  return coord.absolute ? 'a' : 'r';
}

}  // namespace

std::uint64_t formula_form_of(std::string_view text) {
  // One buffer per thread: the readers compute forms for many texts.
  thread_local std::string bytes;
  bytes.clear();
  const FormulaTokens tokens = find_formula_tokens(text);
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

void compute_formula_forms(Grid& grid, const StringPool& pool) {
  std::unordered_map<StringId, std::uint64_t, FxKeyHash> forms_of;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> forms;  // (row << 32 | col, form)
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const auto id = cell.formula();
    if (!id) return;
    auto it = forms_of.find(*id);
    if (it == forms_of.end()) it = forms_of.emplace(*id, formula_form_of(pool.resolve(*id))).first;
    forms.emplace_back((static_cast<std::uint64_t>(row) << 32) | col, it->second);
  });
  for (const auto& [key, form] : forms) {
    grid.set_formula_form(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), form);
  }
}

}  // namespace gridlark
