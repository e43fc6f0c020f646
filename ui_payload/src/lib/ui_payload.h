// The payload document: everything a user interface needs to show one
// comparison of two workbooks (the whole report, previews of the changed
// sheets on both sides, their row and column alignments and the rectangles
// that mark the changes), or of two Power BI packages (the report alone). It
// owns all of it; nothing refers back to the inputs or the string pool.
#pragma once

#include <expected>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_report.h"
#include "core/src/engine/run_limits.h"
#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/pretty_json.h"
#include "ui_payload/src/alignment/sheet_alignment.h"
#include "ui_payload/src/lib/interest_rects.h"
#include "ui_payload/src/snapshot/sheet_snapshot.h"

namespace gridlark {

struct PayloadSheets {
  WorkbookSnapshot old_sheets;
  WorkbookSnapshot new_sheets;
};

struct UiPayload {
  DiffReport report;
  PayloadSheets sheets;
  std::vector<SheetAlignment> alignments;          // sorted by name
  std::vector<SheetInterestRects> interest_rects;  // sorted by name; sheets with rectangles only
};

// Builds the document from a finished report. Borrows the thread's pool
// (the one both workbooks were opened with and the report's strings were
// copied from); the caller must not hold it.
[[nodiscard]] UiPayload build_payload(DiffReport report, const WorkbookPackage& old_pkg,
                                      const WorkbookPackage& new_pkg);

// The report diff on the thread's pool, then `build_payload`. Never fails:
// engine trouble is a warning of an incomplete report.
[[nodiscard]] UiPayload build_payload_workbooks(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                                                const DiffConfig& config, ProgressCallback* progress = nullptr);

// The package diff's report alone: packages have no sheets, so both
// snapshots are empty and there are no alignments or rectangles. Borrows the
// thread's pool for the diff. Never fails: problems are warnings of an
// incomplete report.
[[nodiscard]] UiPayload build_payload_pbix(const PbixPackage& old_pkg, const PbixPackage& new_pkg,
                                           const DiffConfig& config);

// The document as one indented object at the writer's position ("report",
// "sheets", "alignments", then "interest_rects" when there are any).
void write_payload(PrettyWriter& w, const UiPayload& payload);

// The document through a pretty writer, without the final newline; the
// first writer error is returned unchanged.
[[nodiscard]] std::expected<void, OutputError> serialize_payload(const UiPayload& payload, ByteWriter& out);

}  // namespace gridlark
