#include "core/src/model/workbook/string_remap.h"

#include <tbb/parallel_for_each.h>

#include <optional>

namespace gridlark {
namespace {

void remap(StringId& id, std::span<const StringId> to) { id = to[id]; }

void remap(std::optional<StringId>& id, std::span<const StringId> to) {
  if (id) *id = to[*id];
}

}  // namespace

void remap_string_ids(WorkbookPackage& package, std::span<const StringId> to) {
  // Both inputs often hold the same texts in the same order (a sheet of
  // numbers holds next to none): then no id changes, and no cell need be
  // visited.
  bool identity = true;
  for (StringId id = 0; id < to.size() && identity; ++id) identity = to[id] == id;
  if (identity) return;
  Workbook& workbook = package.workbook;
  tbb::parallel_for_each(workbook.sheets.begin(), workbook.sheets.end(), [&](Sheet& sheet) {
    remap(sheet.name, to);
    sheet.grid.remap_string_ids(to);
  });
  for (NamedRange& name : workbook.named_ranges) {
    remap(name.scope, to);
    remap(name.name, to);
    remap(name.refers_to, to);
  }
  for (ChartObject& chart : workbook.charts) {
    remap(chart.sheet, to);
    remap(chart.name, to);
    remap(chart.chart_type, to);
    remap(chart.first_ref, to);
  }
  if (package.vba_modules) {
    for (VbaModule& module : *package.vba_modules) remap(module.name, to);
  }
}

}  // namespace gridlark
