// The charts placed on one worksheet, found along the chain worksheet ->
// relationship part -> drawing -> drawing relationships -> chart part. Of a
// chart the workbook keeps its name, its type (the first element whose local
// name ends in "Chart"), its first formula reference and an XXH3-128 hash of
// the whole part. Absent parts along the chain are skipped silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/open_profile.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

struct ChartContent {
  u128 content_hash = 0;
  StringId chart_type = 0;
  std::optional<StringId> first_ref;
};

// Chart part path to its content, so a part referenced twice is parsed once
// per workbook.
using ChartCache = std::unordered_map<std::string, ChartContent>;

struct SheetChartSource {
  std::string_view worksheet_part;
  std::string_view rels_bytes;                   // the sheet's relationship part
  const std::vector<std::string>* drawing_ids;   // from the worksheet scanner
  std::optional<std::uint32_t> sheet_id;
  StringId sheet_name = 0;
};

// Appends the sheet's charts to `charts`. Errors: ReadPartFailed for an
// unreadable drawing, drawing relationship or chart part; InvalidXml for a
// malformed relationship part (with position) or drawing or chart part (at
// line 0, column 0).
[[nodiscard]] std::expected<void, PackageError> read_sheet_charts(
    ZipContainer& container, StringPool& pool, const SheetChartSource& sheet, ChartCache& cache,
    std::vector<ChartObject>& charts, OpenWorkbookProfile* profile);

}  // namespace gridlark
