// The report of `pbip diff`: document counts, the symbolic links the scans
// skipped, an entity roll-up by kind and the list of changed documents with
// their errors, as plain text or as
// Markdown for a pull request. Texts from the folders (paths, errors) are
// escaped for the terminal, and in Markdown their backticks become
// apostrophes so that a name cannot break out of its code span.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/src/output/pbip_diff/pbip_project_diff.h"
#include "core/src/output/pbip_normalize/pbip_profile.h"

namespace gridlark {

struct PbipReportOptions {
  std::string_view old_path;  // the folders as typed
  std::string_view new_path;
  PbipProfile profile = PbipProfile::Balanced;
  bool markdown = false;
  bool docs_only = false;
  // The symbolic links each scan skipped, relative to its folder.
  std::span<const std::string> old_skipped_links;
  std::span<const std::string> new_skipped_links;
};

// The whole report, every line ending with a line feed.
[[nodiscard]] std::string pbip_diff_report(const PbipDiffResult& result, const PbipReportOptions& options);

// 1 when a listed document has an error on either side, else 0.
[[nodiscard]] int pbip_diff_exit_code(const PbipDiffResult& result);

}  // namespace gridlark
