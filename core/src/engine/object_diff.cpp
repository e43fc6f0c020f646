/*
 * Compares the defined names, charts and VBA modules of two workbooks and turns the differences
 * into operations. Each comparison maps match keys to list indexes on both sides, then walks the
 * two sorted maps together: a key on one side gives an addition or removal, a key on both leads to
 * a comparison of content. Names and modules take one walk, charts take two, linked by marks on
 * what the first has handled. Both workbooks must hold ids from the one string pool passed in.
 */
#include "core/src/engine/object_diff.h"

#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

std::string lower_of(const StringPool& pool, StringId id) {
  return unicode_lower(pool.resolve(id));
}

// Key -> index of the last object with that key (std::map orders keys as
// bytes, a proper prefix first).
template <typename T, typename KeyOf>
std::map<std::string, std::size_t> last_by_key(std::span<const T> items, KeyOf key_of) {
  std::map<std::string, std::size_t> map;
  // Assignment lets a later duplicate overwrite the earlier index: Rate at 0 and RATE at 1 leave
  // the key rate at 1.
  for (std::size_t idx = 0; idx < items.size(); ++idx) map[key_of(items[idx])] = idx;
  return map;
}

// Calls `visit(old_index_or_null, new_index_or_null)` for the union of the
// two maps' keys in ascending order.
template <typename Key, typename Visit>
void walk_union(const std::map<Key, std::size_t>& old_map,
                const std::map<Key, std::size_t>& new_map, Visit visit) {
  // Merges two sorted sequences, advancing only the side with the smaller key. Old keys a, c
  // against new keys b, c give (a, null), (null, b), (c, c).
  auto old_it = old_map.begin();
  auto new_it = new_map.begin();
  while (old_it != old_map.end() || new_it != new_map.end()) {
    // The end checks come before the key comparison because an end iterator must not be
    // dereferenced. One side is still unfinished here, so visit never gets two nulls.
    if (new_it == new_map.end() || (old_it != old_map.end() && old_it->first < new_it->first)) {
      visit(&old_it->second, nullptr);
      ++old_it;
    } else if (old_it == old_map.end() || new_it->first < old_it->first) {
      visit(nullptr, &new_it->second);
      ++new_it;
    } else {
      visit(&old_it->second, &new_it->second);
      ++old_it;
      ++new_it;
    }
  }
}

using ChartIdKey = std::pair<std::uint32_t, std::string>;
using ChartNameKey = std::pair<std::string, std::string>;

// The span borrows the workbook's charts, so the workbook must outlive this. Map values and
// positions in matched are indexes into that span.
struct ChartSide {
  std::span<const ChartObject> charts;
  std::map<ChartIdKey, std::size_t> by_id;
  std::map<ChartNameKey, std::size_t> by_name;
  std::vector<bool> matched;
};

ChartSide index_charts(std::span<const ChartObject> charts, const StringPool& pool) {
  ChartSide side{charts, {}, {}, std::vector<bool>(charts.size(), false)};
  const std::set<std::uint32_t> ambiguous = ambiguous_chart_sheet_ids(charts, pool);
  for (std::size_t idx = 0; idx < charts.size(); ++idx) {
    const ChartObject& chart = charts[idx];
    std::string name_key = lower_of(pool, chart.name);
    if (chart.sheet_id && !ambiguous.contains(*chart.sheet_id)) {
      // Copies name_key, which the statement after this block moves from, so the order matters.
      side.by_id[{*chart.sheet_id, name_key}] = idx;
    }
    // Charts with a usable id are entered here too; the marks set in the first pass of diff_charts
    // keep them from being reported twice.
    side.by_name[{lower_of(pool, chart.sheet), std::move(name_key)}] = idx;
  }
  return side;
}

}  // namespace

std::vector<DiffOp> diff_named_ranges(const Workbook& old_wb, const Workbook& new_wb,
                                      const StringPool& pool, std::span<const SheetRename> renames,
                                      std::span<const SheetAxes> axes) {
  auto key_of = [&](const NamedRange& range) { return lower_of(pool, range.name); };
  const std::span<const NamedRange> old_names = old_wb.named_ranges;
  const std::span<const NamedRange> new_names = new_wb.named_ranges;
  // A sheet-scoped name is written "Sheet!Name": one of a renamed sheet
  // takes the key of the new name of its sheet and the same bare name.
  auto bare_of = [&](const NamedRange& range) {
    const std::string_view full = pool.resolve(range.name);
    // Without a '!' rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    // Data!Rate gives rate.
    return unicode_lower(full.substr(full.rfind('!') + 1));
  };
  std::map<std::pair<std::string, std::string>, std::string> new_scoped;
  for (const NamedRange& range : new_names) {
    // The stored value is the exact key the new side uses in the walk, so an old name can adopt it
    // unchanged.
    if (range.scope) new_scoped[{lower_of(pool, *range.scope), bare_of(range)}] = key_of(range);
  }
  // With Data renamed to Sales, old Data!Rate looks up (sales, rate), gets sales!rate and so meets
  // the new Sales!Rate in the walk. If no rename leads to a new name, the old one keeps its own
  // key.
  auto old_key_of = [&](const NamedRange& range) {
    if (range.scope) {
      for (const SheetRename& rename : renames) {
        if (pool.resolve(*range.scope) != rename.old_name) continue;
        const auto it = new_scoped.find({unicode_lower(rename.new_name), bare_of(range)});
        if (it != new_scoped.end()) return it->second;
      }
    }
    return key_of(range);
  };
  Readdressing how;
  how.renames.assign(renames.begin(), renames.end());
  how.other_sheets = axes;
  // Equal ids mean equal text, so re-addressing is tried only for differing ids, and only when
  // there is something to apply. Otherwise a difference in case alone counts as a change.
  auto same_definition = [&](StringId old_text, StringId new_text) {
    return old_text == new_text ||
           (!how.is_identity() && readdresses_to(pool.resolve(old_text), pool.resolve(new_text), how));
  };
  std::vector<DiffOp> ops;
  walk_union(last_by_key(old_names, old_key_of), last_by_key(new_names, key_of),
             [&](const std::size_t* old_idx, const std::size_t* new_idx) {
               if (old_idx == nullptr) {
                 ops.emplace_back(NamedRangeAdded{new_names[*new_idx].name});
               } else if (new_idx == nullptr) {
                 ops.emplace_back(NamedRangeRemoved{old_names[*old_idx].name});
               } else if (!same_definition(old_names[*old_idx].refers_to, new_names[*new_idx].refers_to)) {
                 ops.emplace_back(NamedRangeChanged{new_names[*new_idx].name,
                                                    old_names[*old_idx].refers_to,
                                                    new_names[*new_idx].refers_to});
               }
             });
  return ops;
}

std::set<std::uint32_t> ambiguous_chart_sheet_ids(std::span<const ChartObject> charts,
                                                  const StringPool& pool) {
  std::map<std::uint32_t, std::string> first_sheet_name;
  std::set<std::uint32_t> ambiguous;
  for (const ChartObject& chart : charts) {
    if (!chart.sheet_id) continue;
    std::string sheet_key = lower_of(pool, chart.sheet);
    // The first sheet name seen for an id stays as the reference. The key is passed as an lvalue,
    // hence copied, and remains usable in the comparison below.
    auto [it, inserted] = first_sheet_name.try_emplace(*chart.sheet_id, sheet_key);
    if (!inserted && it->second != sheet_key) ambiguous.insert(*chart.sheet_id);
  }
  return ambiguous;
}

std::vector<DiffOp> diff_charts(const Workbook& old_wb, const Workbook& new_wb,
                                const StringPool& pool) {
  ChartSide old_side = index_charts(old_wb.charts, pool);
  ChartSide new_side = index_charts(new_wb.charts, pool);
  std::vector<DiffOp> ops;
  auto removed = [&](std::size_t idx) {
    const ChartObject& chart = old_side.charts[idx];
    ops.emplace_back(ChartRemoved{chart.sheet, chart.name});
  };
  auto added = [&](std::size_t idx) {
    const ChartObject& chart = new_side.charts[idx];
    ops.emplace_back(ChartAdded{chart.sheet, chart.name});
  };
  auto compared = [&](std::size_t old_idx, std::size_t new_idx) {
    const ChartObject& chart = new_side.charts[new_idx];
    if (old_side.charts[old_idx].content_hash != chart.content_hash) {
      ops.emplace_back(ChartChanged{chart.sheet, chart.name});
    }
  };

  walk_union(old_side.by_id, new_side.by_id,
             [&](const std::size_t* old_idx, const std::size_t* new_idx) {
               // Marks are set even when the key has no partner, because that chart is reported
               // right here. A chart whose sheetId goes from 1 to 2 gives a removal and an
               // addition in this pass and nothing in the next.
               if (old_idx != nullptr) old_side.matched[*old_idx] = true;
               if (new_idx != nullptr) new_side.matched[*new_idx] = true;
               if (old_idx == nullptr) {
                 added(*new_idx);
               } else if (new_idx == nullptr) {
                 removed(*old_idx);
               } else {
                 compared(*old_idx, *new_idx);
               }
             });

  // The mark belongs to the chart, not the key: a chart the first pass
  // paired stays out of the second, and its name-map partner is reported as
  // removed (it lost its chart to the sheetId match).
  walk_union(old_side.by_name, new_side.by_name,
             [&](const std::size_t* old_idx, const std::size_t* new_idx) {
               // Treats an old chart that is already handled as absent. If the new one is absent
               // or handled as well, nothing is emitted; otherwise what is left decides between
               // removal, comparison and addition.
               if (old_idx != nullptr && old_side.matched[*old_idx]) old_idx = nullptr;
               if (new_idx == nullptr || new_side.matched[*new_idx]) {
                 if (old_idx != nullptr) removed(*old_idx);
               } else if (old_idx != nullptr) {
                 compared(*old_idx, *new_idx);
               } else {
                 added(*new_idx);
               }
             });
  return ops;
}

std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\r') {
      out.push_back(text[pos]);
      continue;
    }
    out.push_back('\n');
    // Skips the LF of a CR LF pair, whose newline is already written. The bounds check covers a CR
    // that ends the text.
    if (pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
  }
  return out;
}

std::vector<DiffOp> diff_vba_modules(const std::optional<std::vector<VbaModule>>& old_modules,
                                     const std::optional<std::vector<VbaModule>>& new_modules,
                                     const StringPool& pool) {
  // last_by_key deduces its element type from a span, which it could not do from a vector, hence
  // the explicit conversion.
  const std::span<const VbaModule> old_list =
      old_modules ? std::span<const VbaModule>(*old_modules) : std::span<const VbaModule>();
  const std::span<const VbaModule> new_list =
      new_modules ? std::span<const VbaModule>(*new_modules) : std::span<const VbaModule>();
  auto key_of = [&](const VbaModule& module) { return lower_of(pool, module.name); };
  std::vector<DiffOp> ops;
  walk_union(last_by_key(old_list, key_of), last_by_key(new_list, key_of),
             [&](const std::size_t* old_idx, const std::size_t* new_idx) {
               // An unreadable source says nothing of the module: its
               // warning stands instead of an operation.
               if ((old_idx != nullptr && old_list[*old_idx].unreadable) ||
                   (new_idx != nullptr && new_list[*new_idx].unreadable)) {
                 // This also holds for a module on one side only: an unreadable new module is not
                 // reported as added.
                 return;
               }
               if (old_idx == nullptr) {
                 ops.emplace_back(VbaModuleAdded{new_list[*new_idx].name});
               } else if (new_idx == nullptr) {
                 ops.emplace_back(VbaModuleRemoved{old_list[*old_idx].name});
               } else if (normalize_line_endings(old_list[*old_idx].code) !=
                          normalize_line_endings(new_list[*new_idx].code)) {
                 ops.emplace_back(VbaModuleChanged{new_list[*new_idx].name});
               }
             });
  return ops;
}

std::vector<std::string> unreadable_vba_warnings(const std::optional<std::vector<VbaModule>>& old_modules,
                                               const std::optional<std::vector<VbaModule>>& new_modules,
                                               const StringPool& pool) {
  std::vector<std::string> warnings;
  // Loops over pointers to avoid copying the lists. Warnings keep list order, and a module
  // unreadable on both sides is listed twice.
  for (const auto* modules : {&old_modules, &new_modules}) {
    if (!*modules) continue;
    for (const VbaModule& module : **modules) {
      if (!module.unreadable) continue;
      warnings.push_back(fmt::format("VBA module {} could not be read: {}", pool.resolve(module.name),
                                     *module.unreadable));
    }
  }
  return warnings;
}

}  // namespace gridlark
