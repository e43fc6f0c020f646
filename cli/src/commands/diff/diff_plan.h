// The steps of `diff` that come before any input is touched: the option
// checks in their fixed order, the kinds of both inputs, the database-mode
// rules, the detail level of the text report, the preset and the engine
// configuration filled from it and the limit options.
#pragma once

#include <cstdint>
#include <expected>

#include "cli/src/args/cli_args.h"
#include "cli/src/commands/host_kind.h"
#include "cli/src/output/error_chain.h"
#include "cli/src/output/text/detail_level.h"
#include "core/src/diff/diff_config.h"

namespace gridlark {

// The cell estimate from which a `json` run streams JSON lines instead.
inline constexpr std::uint64_t kLargeModeThreshold = 1000000;

struct DiffPlan {
  HostKind kind;  // the kind of both inputs
  DetailLevel detail;
  Preset preset;
  DiffConfig config;
};

// The preset's configuration with `--max-ops`, `--max-memory` and
// `--timeout` set as given (absent stays absent); on_limit_exceeded is
// always ReturnPartialResult, so a sheet compared by position says so.
[[nodiscard]] DiffConfig diff_config_for(Preset preset, const DiffArgs& args);

// `config` for a route that holds every operation until it writes them (the
// text and git-diff reports, JSON, the payload, the outcome of a small
// input): with a memory budget, the operations a sheet compared by position
// reports could cost more than the budget saves, so the budget implies an
// operation limit at what it can hold; a smaller `max_ops` stays.
[[nodiscard]] DiffConfig with_held_ops_limit(DiffConfig config);

// Checks the options and the input kinds, first failure wins, each failure a
// plain message without cause:
//  1. "Cannot use both --fast and --precise flags together"
//  2. "Cannot combine --preset with --fast or --precise"
//  3. "Cannot use --git-diff with --format json/jsonl/payload/outcome"
//  4. "unsupported input extension: {OLD}", then the same for NEW; a side
//     with no extension at all takes the other side's kind, if it has one
//  5. "input host types must match"
//  6. packages: "database mode and sheet/key options are not supported for PBIX/PBIT";
//     workbooks with --database: "Database mode requires either --keys or --auto-keys",
//     "Cannot use both --keys and --auto-keys together"; without --database:
//     "--sheet, --keys, and --auto-keys require --database flag".
// The preset is --fast (fastest), else --precise (most-precise), else
// --preset, else balanced.
[[nodiscard]] std::expected<DiffPlan, CliError> plan_diff(const DiffArgs& args, bool verbose);

}  // namespace gridlark
