#include "core/src/engine/workbook_diff.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/emit.h"
#include "core/src/engine/grid_diff.h"
#include "core/src/engine/sheet_axes.h"
#include "core/src/engine/sheet_content_pairing.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

using Identity = std::pair<std::string, SheetKind>;

struct SheetPair {
  std::string name_key;
  std::optional<std::uint32_t> sheet_id;
  const Sheet* old_sheet = nullptr;
  const Sheet* new_sheet = nullptr;
  bool by_id = false;
  SheetKind kind = SheetKind::Worksheet;
};

struct SideIndex {
  std::map<Identity, const Sheet*> by_identity;
  std::map<std::pair<std::uint32_t, SheetKind>, const Sheet*> by_id;
  std::set<const Sheet*> used;
};

SideIndex index_side(std::span<const Sheet> sheets, const StringPool& pool, const char* side,
                     std::vector<std::string>& warnings) {
  SideIndex index;
  for (const Sheet& sheet : sheets) {
    Identity identity{unicode_lower(pool.resolve(sheet.name)), sheet.kind};
    auto [it, inserted] = index.by_identity.try_emplace(identity, &sheet);
    if (!inserted) {
      warnings.push_back(fmt::format(
          "duplicate sheet identity in {} workbook: '{}' ({}); later definition '{}' overwrites "
          "earlier one '{}'. The file may be corrupt.",
          side, identity.first, sheet_kind_name(sheet.kind), pool.resolve(sheet.name),
          pool.resolve(it->second->name)));
      it->second = &sheet;
    }
  }
  std::map<std::uint32_t, std::uint32_t> id_counts;
  for (const Sheet& sheet : sheets) {
    if (sheet.sheet_id) ++id_counts[*sheet.sheet_id];
  }
  for (const auto& [id, count] : id_counts) {
    if (count > 1) {
      warnings.push_back(fmt::format(
          "duplicate workbook sheetId in {} workbook: id={}, falling back to name-based matching "
          "for those sheets.",
          side, id));
    }
  }
  for (const Sheet& sheet : sheets) {
    if (sheet.sheet_id && id_counts[*sheet.sheet_id] == 1) {
      index.by_id[{*sheet.sheet_id, sheet.kind}] = &sheet;
    }
  }
  return index;
}

SheetPair make_pair(const Sheet* old_sheet, const Sheet* new_sheet, const StringPool& pool) {
  const Sheet* named = new_sheet != nullptr ? new_sheet : old_sheet;
  SheetPair pair;
  pair.name_key = unicode_lower(pool.resolve(named->name));
  pair.kind = named->kind;
  pair.old_sheet = old_sheet;
  pair.new_sheet = new_sheet;
  return pair;
}

bool has_identity(const SideIndex& side, const Sheet& sheet, const StringPool& pool) {
  return side.by_identity.contains(Identity{unicode_lower(pool.resolve(sheet.name)), sheet.kind});
}

// Sheets still alone on both sides may be one sheet that was renamed while
// the sheetIds were renumbered (renamed and moved), and so may the sheets of
// a rename by sheetId, where the renumbering put another sheet at the id.
// Where their cells say so, better than the sheetId does, they pair as a
// rename, ordered like a rename by sheetId; a sheet whose sheetId partner
// went to another pair is left alone under its sheetId.
void pair_by_content(std::vector<SheetPair>& pairs, const StringPool& pool) {
  auto renamed_by_id = [&](const SheetPair& pair) {
    return pair.by_id && pair.old_sheet != nullptr && pair.new_sheet != nullptr &&
           unicode_lower(pool.resolve(pair.old_sheet->name)) != pair.name_key;
  };
  std::vector<const Sheet*> old_pool, new_pool;
  std::vector<std::pair<const Sheet*, const Sheet*>> guesses;
  for (const SheetPair& pair : pairs) {
    if (pair.old_sheet != nullptr && (pair.new_sheet == nullptr || renamed_by_id(pair))) {
      old_pool.push_back(pair.old_sheet);
    }
    if (pair.new_sheet != nullptr && (pair.old_sheet == nullptr || renamed_by_id(pair))) {
      new_pool.push_back(pair.new_sheet);
    }
    if (renamed_by_id(pair)) guesses.emplace_back(pair.old_sheet, pair.new_sheet);
  }
  // No pair other than the guesses themselves: nothing to weigh them against,
  // and a lone renamed sheet's cells are not read.
  if (old_pool.size() * new_pool.size() == guesses.size()) return;
  // Pointers into one workbook's sheets: their order is workbook order.
  std::sort(old_pool.begin(), old_pool.end(), std::less<>());
  std::sort(new_pool.begin(), new_pool.end(), std::less<>());
  const auto matched = pair_sheets_by_content(old_pool, new_pool, guesses);
  std::set<std::pair<const Sheet*, const Sheet*>> fresh(matched.begin(), matched.end());
  std::set<const Sheet*> placed;
  for (const auto& [old_sheet, new_sheet] : matched) placed.insert({old_sheet, new_sheet});
  std::vector<SheetPair> broken;
  std::erase_if(pairs, [&](const SheetPair& pair) {
    if (renamed_by_id(pair)) {
      if (fresh.erase({pair.old_sheet, pair.new_sheet}) == 1) return false;
      broken.push_back(pair);
      return true;
    }
    return pair.old_sheet == nullptr ? placed.contains(pair.new_sheet)
                                     : pair.new_sheet == nullptr && placed.contains(pair.old_sheet);
  });
  for (const auto& [old_sheet, new_sheet] : fresh) {
    SheetPair pair = make_pair(old_sheet, new_sheet, pool);
    pair.by_id = true;
    pair.sheet_id = new_sheet->sheet_id;
    pairs.push_back(std::move(pair));
  }
  // The sheet of a broken rename that no pair took is alone under its sheetId.
  for (const SheetPair& guess : broken) {
    for (SheetPair alone : {make_pair(guess.old_sheet, nullptr, pool), make_pair(nullptr, guess.new_sheet, pool)}) {
      if (placed.contains(alone.old_sheet != nullptr ? alone.old_sheet : alone.new_sheet)) continue;
      alone.by_id = true;
      alone.sheet_id = guess.sheet_id;
      pairs.push_back(std::move(alone));
    }
  }
}

// Libraries that write workbooks renumber sheetIds by position, so a sheetId
// alone does not say which sheet is which. A pair by sheetId stands when the
// names agree, or as a rename when neither name names a sheet of the other
// workbook, unless the cells pair one of its sheets better elsewhere;
// otherwise, and for a sheet whose sheetId has no partner, the sheets are
// left to the pairing by name. A sheet the names do not place either keeps
// its own sheetId pair, as added or removed, unless its cells pair it with a
// sheet left alone or renamed by sheetId on the other side.
std::vector<SheetPair> pair_sheets(SideIndex& old_side, SideIndex& new_side,
                                   const StringPool& pool) {
  std::vector<SheetPair> pairs;
  std::set<std::pair<std::uint32_t, SheetKind>> id_keys;
  for (const auto& entry : old_side.by_id) id_keys.insert(entry.first);
  for (const auto& entry : new_side.by_id) id_keys.insert(entry.first);
  std::vector<std::pair<std::uint32_t, const Sheet*>> deferred_old, deferred_new;
  for (const auto& key : id_keys) {
    auto find = [&](const SideIndex& side) -> const Sheet* {
      auto it = side.by_id.find(key);
      return it == side.by_id.end() ? nullptr : it->second;
    };
    const Sheet* old_sheet = find(old_side);
    const Sheet* new_sheet = find(new_side);
    const bool stands = old_sheet != nullptr && new_sheet != nullptr &&
                        (unicode_lower(pool.resolve(old_sheet->name)) == unicode_lower(pool.resolve(new_sheet->name)) ||
                         (!has_identity(new_side, *old_sheet, pool) && !has_identity(old_side, *new_sheet, pool)));
    if (!stands) {
      if (old_sheet != nullptr) deferred_old.emplace_back(key.first, old_sheet);
      if (new_sheet != nullptr) deferred_new.emplace_back(key.first, new_sheet);
      continue;
    }
    old_side.used.insert(old_sheet);
    new_side.used.insert(new_sheet);
    SheetPair pair = make_pair(old_sheet, new_sheet, pool);
    pair.by_id = true;
    pair.sheet_id = key.first;
    pairs.push_back(std::move(pair));
  }
  std::set<Identity> identities;
  for (const auto& entry : old_side.by_identity) identities.insert(entry.first);
  for (const auto& entry : new_side.by_identity) identities.insert(entry.first);
  for (const Identity& identity : identities) {
    auto find = [&](SideIndex& side) -> const Sheet* {
      auto it = side.by_identity.find(identity);
      if (it == side.by_identity.end() || side.used.contains(it->second)) return nullptr;
      side.used.insert(it->second);
      return it->second;
    };
    const Sheet* old_sheet = find(old_side);
    const Sheet* new_sheet = find(new_side);
    if (old_sheet != nullptr || new_sheet != nullptr) {
      pairs.push_back(make_pair(old_sheet, new_sheet, pool));
    }
  }
  auto one_sided = [&](const SideIndex& side, std::uint32_t id, const Sheet* sheet, bool old) {
    if (side.used.contains(sheet)) return;
    SheetPair pair = old ? make_pair(sheet, nullptr, pool) : make_pair(nullptr, sheet, pool);
    pair.by_id = true;
    pair.sheet_id = id;
    pairs.push_back(std::move(pair));
  };
  for (const auto& [id, sheet] : deferred_old) one_sided(old_side, id, sheet, true);
  for (const auto& [id, sheet] : deferred_new) one_sided(new_side, id, sheet, false);
  pair_by_content(pairs, pool);
  // Bytes of the lower-cased name, then kind, then id pairs before identity
  // pairs, then sheetId: a total order, so production order does not matter.
  std::stable_sort(pairs.begin(), pairs.end(), [](const SheetPair& a, const SheetPair& b) {
    if (a.name_key != b.name_key) return a.name_key < b.name_key;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.by_id != b.by_id) return a.by_id;
    return a.sheet_id < b.sheet_id;
  });
  return pairs;
}

}  // namespace

std::expected<void, DiffError> diff_sheets(std::span<const Sheet> old_sheets, std::span<const Sheet> new_sheets,
                                           EmitContext& run, SheetChanges* changes) {
  RunLimits& controller = run.controller;
  std::vector<std::string>& warnings = run.warnings;
  controller.report_progress("parse", 0.0f);
  if (controller.check_timeout(warnings)) return {};

  SideIndex old_side = index_side(old_sheets, run.pool, "old", warnings);
  SideIndex new_side = index_side(new_sheets, run.pool, "new", warnings);
  const std::vector<SheetPair> pairs = pair_sheets(old_side, new_side, run.pool);
  controller.report_progress("parse", 1.0f);

  // Formulas that name a renamed sheet by its old name follow the rename.
  std::vector<SheetRename> renames;
  for (const SheetPair& pair : pairs) {
    if (pair.old_sheet == nullptr || pair.new_sheet == nullptr || pair.old_sheet->name == pair.new_sheet->name) continue;
    renames.push_back(
        {std::string(run.pool.resolve(pair.old_sheet->name)), std::string(run.pool.resolve(pair.new_sheet->name))});
  }
  // References into another sheet follow its alignment: a sheet is aligned
  // as it is diffed, and aside beforehand when a sheet diffed before it
  // points into it.
  const auto references = sheets_referenced_across(old_sheets, run.pool);
  std::set<std::string> diffed, ahead;
  for (const SheetPair& pair : pairs) {
    if (pair.old_sheet == nullptr) continue;
    std::string key = ascii_lower(run.pool.resolve(pair.old_sheet->name));
    if (const auto it = references.find(key); it != references.end()) {
      for (const std::string& named : it->second) {
        if (!diffed.contains(named)) ahead.insert(named);
      }
    }
    diffed.insert(std::move(key));
  }
  auto sheet_of = [](const SheetPair& pair) { return pair.by_id ? pair.new_sheet->name : pair.old_sheet->name; };
  std::vector<SheetAxes> axes;
  std::set<const SheetPair*> aligned_ahead;
  for (const SheetPair& pair : pairs) {
    if (ahead.empty() || controller.aborted()) break;
    if (pair.old_sheet == nullptr || pair.new_sheet == nullptr) continue;
    std::string old_name(run.pool.resolve(pair.old_sheet->name));
    if (!ahead.contains(ascii_lower(old_name))) continue;
    aligned_ahead.insert(&pair);
    EmitContext aside = run;
    aside.sheet = sheet_of(pair);
    aside.renames = renames;
    if (auto found = aligned_sheet_axes(aside, pair.old_sheet->grid, pair.new_sheet->grid, std::move(old_name))) {
      axes.push_back(std::move(*found));
    }
  }

  // A pair's axes are read by the pairs diffed after it and by the caller:
  // the last pair of two sheets keeps none when no caller asks (on a tall
  // sheet they are a list of every kept row and a map of them).
  const SheetPair* last_of_two = nullptr;
  for (const SheetPair& pair : pairs) {
    if (pair.old_sheet != nullptr && pair.new_sheet != nullptr) last_of_two = &pair;
  }
  for (const SheetPair& pair : pairs) {
    if (controller.check_timeout(warnings)) break;
    if (pair.old_sheet == nullptr) {
      if (auto r = emit_op(run, SheetAdded{pair.new_sheet->name}); !r) return r;
      continue;
    }
    if (pair.new_sheet == nullptr) {
      if (auto r = emit_op(run, SheetRemoved{pair.old_sheet->name}); !r) return r;
      continue;
    }
    const StringId sheet = sheet_of(pair);
    if (pair.by_id && unicode_lower(run.pool.resolve(pair.old_sheet->name)) != pair.name_key) {
      if (auto r = emit_op(run, SheetRenamed{sheet, pair.old_sheet->name, sheet}); !r) return r;
    }
    // The pair's own row and column operations give its axes, unless it was
    // aligned ahead or not aligned at all (it warned).
    AxisOpsRecorder recorder(&run.sink);
    EmitContext ctx{run.pool, run.config, run.formula_cache, recorder, run.op_count, run.warnings, controller, sheet,
                    renames, {}, axes};
    const std::size_t warned = warnings.size();
    if (auto r = diff_sheet_grids(ctx, pair.old_sheet->grid, pair.new_sheet->grid); !r) return r;
    if (controller.aborted()) break;
    if (aligned_ahead.contains(&pair) || warnings.size() != warned) continue;
    if (changes == nullptr && &pair == last_of_two) continue;
    if (auto found = recorder.axes(pair.old_sheet->grid, pair.new_sheet->grid,
                                   std::string(run.pool.resolve(pair.old_sheet->name)))) {
      axes.push_back(std::move(*found));
    }
  }
  if (changes != nullptr) *changes = SheetChanges{std::move(renames), std::move(axes)};
  return {};
}

}  // namespace gridlark
