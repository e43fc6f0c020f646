// The command line's writers of the two interface documents: each writes
// the whole document and one final newline to standard output, under the
// lock the caller holds.
#pragma once

#include <expected>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"
#include "cli/src/output/std_streams.h"
#include "cli/src/output/text/detail_level.h"
#include "ui_payload/src/lib/ui_payload.h"
#include "ui_payload/src/outcome/diff_outcome.h"

namespace gridlark {

// Errors: the first write error of standard output; part of the document
// may have been written.
// The report as the options ask for it: git-diff text with --git-diff,
// indented JSON for `json`, else the text report.
[[nodiscard]] std::expected<void, CliError> write_report_document(StdoutLock& lock, const DiffReport& report,
                                                                  const DiffArgs& args, OutputFormat format,
                                                                  DetailLevel detail);
[[nodiscard]] std::expected<void, CliError> write_payload_json(StdoutLock& lock, const UiPayload& payload);
[[nodiscard]] std::expected<void, CliError> write_outcome_json(StdoutLock& lock, const DiffOutcome& outcome);

}  // namespace gridlark
