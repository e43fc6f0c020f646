// The outcome document: the one object a user interface reads after a diff.
// It says how the result was produced (a full payload, or counters only for
// inputs too large to hold), carries the payload when there is one, a
// summary of the operations by category (in total and per sheet) and an
// echo of the configuration the diff ran with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_report.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/summary_sink.h"
#include "ui_payload/src/lib/ui_payload.h"

namespace gridlark {

enum class OutcomeMode : std::uint8_t { Payload, Large };

// The presets as the document names them ("fastest", "balanced",
// "most_precise").
enum class OutcomePreset : std::uint8_t { Fastest, Balanced, MostPrecise };

// The two inputs as the summary shows them; an absent label leaves its key
// out.
struct OutcomeLabels {
  std::optional<std::string> old_path;
  std::optional<std::string> new_path;
  std::optional<std::string> old_name;
  std::optional<std::string> new_name;
};

struct SheetSummary {
  std::string sheet_name;
  std::uint64_t op_count = 0;
  OpCounts counts;
};

struct OutcomeSummary {
  OutcomeLabels labels;
  bool complete = true;
  std::uint64_t op_count = 0;
  std::vector<std::string> warnings;
  OpCounts counts;
  std::vector<SheetSummary> sheets;  // by the bytes of the name, then by sheet id
};

struct OutcomeLimits {
  std::optional<std::uint32_t> max_memory_mb;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::uint64_t> max_ops;
  std::optional<LimitBehavior> on_limit_exceeded;
};

struct OutcomeConfig {
  std::optional<OutcomePreset> preset;
  std::optional<OutcomeLimits> limits;
};

struct DiffOutcome {
  std::optional<std::string> diff_id;
  OutcomeMode mode = OutcomeMode::Payload;
  std::optional<UiPayload> payload;
  std::optional<OutcomeSummary> summary;
  std::optional<OutcomeConfig> config;
};

// The limit fields of `config`, the timeout in milliseconds.
[[nodiscard]] OutcomeLimits outcome_limits(const DiffConfig& config);

// The echo of a run: its preset and the limits of its configuration.
[[nodiscard]] OutcomeConfig outcome_config_echo(OutcomePreset preset, const DiffConfig& config);

// Counts the payload's report by the summary sink's rules, so both modes
// count alike. The payload is left as it is.
[[nodiscard]] OutcomeSummary outcome_from_payload(const UiPayload& payload, OutcomeLabels labels);

// The counters of a streamed diff and its summary.
[[nodiscard]] OutcomeSummary outcome_from_summary(SummarySink sink, DiffSummary summary, OutcomeLabels labels);

// The document as indented JSON, without the final newline; the first
// writer error is returned unchanged.
[[nodiscard]] std::expected<void, OutputError> serialize_outcome(const DiffOutcome& outcome, ByteWriter& out);

}  // namespace gridlark
