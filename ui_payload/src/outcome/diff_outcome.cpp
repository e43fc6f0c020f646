/*
 * Builds the outcome's summary and configuration echo and writes the document as JSON. A summary
 * comes either from counting a payload's operations here or from a sink that has already counted
 * them. Both routes end in a map of counters by sheet id, which sheet_list turns into a named list
 * in a fixed order. The writers leave out the keys of absent parts, so the shape of the JSON
 * follows from which optionals are set.
 */
#include "ui_payload/src/outcome/diff_outcome.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/src/model/common/fx_hash.h"
#include "ui_payload/src/snapshot/sheet_groups.h"

namespace gridlark {
namespace {

using PerSheet = std::unordered_map<StringId, SheetOpCounts, FxKeyHash>;

// Pairs a summary with its sheet id, which SheetSummary does not carry but the sort needs to break
// ties between equal names.
struct NamedSheet {
  StringId id = 0;
  SheetSummary summary;
};

// Sorted by the bytes of the name; sheets of one name (a removed sheet and
// an added one) by id, so that runs write the same bytes.
std::vector<SheetSummary> sheet_list(const PerSheet& per_sheet, const TextTable& strings) {
  std::vector<NamedSheet> named;
  named.reserve(per_sheet.size());
  for (const auto& [id, entry] : per_sheet) {
    // Ids past the end of the string table all get the name "<unknown>" but stay separate entries,
    // because the map is keyed by id and not by name.
    named.push_back({id, SheetSummary{std::string(sheet_name_in(strings, id)), entry.op_count, entry.counts}});
  }
  std::ranges::sort(named, [](const NamedSheet& a, const NamedSheet& b) {
    if (a.summary.sheet_name != b.summary.sheet_name) return a.summary.sheet_name < b.summary.sheet_name;
    return a.id < b.id;
  });
  std::vector<SheetSummary> sheets;
  sheets.reserve(named.size());
  for (NamedSheet& entry : named) sheets.push_back(std::move(entry.summary));
  return sheets;
}

std::string_view preset_name(OutcomePreset preset) {
  switch (preset) {
    case OutcomePreset::Fastest:
      return "fastest";
    case OutcomePreset::Balanced:
      return "balanced";
    case OutcomePreset::MostPrecise:
      return "most_precise";
  }
  // Reached only by a value outside the enumeration, since the named presets return above.
  return "balanced";
}

void write_counts(PrettyWriter& w, const OpCounts& counts) {
  w.key("counts");
  w.open_object();
  w.write_u64_field("added", counts.added);
  w.write_u64_field("removed", counts.removed);
  w.write_u64_field("modified", counts.modified);
  w.write_u64_field("moved", counts.moved);
  w.close_object();
}

void write_summary(PrettyWriter& w, const OutcomeSummary& summary) {
  w.key("summary");
  w.open_object();
  const OutcomeLabels& labels = summary.labels;
  if (labels.old_path) w.write_string_field("oldPath", *labels.old_path);
  if (labels.new_path) w.write_string_field("newPath", *labels.new_path);
  if (labels.old_name) w.write_string_field("oldName", *labels.old_name);
  if (labels.new_name) w.write_string_field("newName", *labels.new_name);
  w.write_bool_field("complete", summary.complete);
  w.write_u64_field("opCount", summary.op_count);
  // An empty list writes no key, here and for the sheets below, so a reader must take a missing
  // key as none. The counts are written even when they are zero.
  if (!summary.warnings.empty()) w.write_string_list_field("warnings", summary.warnings);
  write_counts(w, summary.counts);
  if (!summary.sheets.empty()) {
    w.key("sheets");
    w.open_array();
    for (const SheetSummary& sheet : summary.sheets) {
      w.element();
      w.open_object();
      w.write_string_field("sheetName", sheet.sheet_name);
      w.write_u64_field("opCount", sheet.op_count);
      write_counts(w, sheet.counts);
      w.close_object();
    }
    w.close_array();
  }
  w.close_object();
}

void write_config(PrettyWriter& w, const OutcomeConfig& config) {
  w.key("config");
  w.open_object();
  if (config.preset) {
    w.key("preset");
    w.literal(preset_name(*config.preset));
  }
  if (config.limits) {
    const OutcomeLimits& limits = *config.limits;
    // Inside this object an unset limit keeps its key and is written as null, unlike the preset
    // and the limits object itself, which disappear when unset.
    w.key("limits");
    w.open_object();
    w.write_optional_u32_field("maxMemoryMb", limits.max_memory_mb);
    w.write_optional_u64_field("timeoutMs", limits.timeout_ms);
    w.write_optional_u64_field("maxOps", limits.max_ops);
    w.key("onLimitExceeded");
    limits.on_limit_exceeded ? w.literal(limit_behavior_name(*limits.on_limit_exceeded)) : w.null();
    w.close_object();
  }
  w.close_object();
}

}  // namespace

OutcomeLimits outcome_limits(const DiffConfig& config) {
  OutcomeLimits limits{.max_memory_mb = config.max_memory_mb, .max_ops = config.max_ops,
                       .on_limit_exceeded = config.on_limit_exceeded};
  // Widened before the multiplication: 4294968 seconds already give 4294968000 milliseconds, more
  // than 32 bits can hold.
  if (config.timeout_seconds) limits.timeout_ms = std::uint64_t{*config.timeout_seconds} * 1000;
  return limits;
}

OutcomeConfig outcome_config_echo(OutcomePreset preset, const DiffConfig& config) {
  return OutcomeConfig{.preset = preset, .limits = outcome_limits(config)};
}

OutcomeSummary outcome_from_payload(const UiPayload& payload, OutcomeLabels labels) {
  // The summary sink's rules: every operation in the totals, a grid
  // operation also under its sheet.
  OpCounts totals;
  PerSheet per_sheet;
  for (const DiffOp& op : payload.report.ops) {
    count_op(totals, op);
    // An operation without a grid sheet, such as an added chart, counts in the totals only, so the
    // sheets' counts can add up to less than the totals.
    if (const std::optional<StringId> sheet = grid_op_sheet(op)) {
      auto [entry, inserted] = per_sheet.try_emplace(*sheet);
      // A later operation on the same sheet finds the existing entry, whose id is already set and
      // whose counters must be kept.
      if (inserted) entry->second.sheet = *sheet;
      // Stops at the largest value instead of wrapping to 0.
      if (entry->second.op_count != std::numeric_limits<std::uint64_t>::max()) ++entry->second.op_count;
      count_op(entry->second.counts, op);
    }
  }
  OutcomeSummary summary{.labels = std::move(labels),
                         .complete = payload.report.complete,
                         .op_count = payload.report.ops.size(),
                         .warnings = payload.report.warnings,
                         .counts = totals};
  summary.sheets = sheet_list(per_sheet, payload.report.strings);
  return summary;
}

// Completeness, operation count and warnings come from the diff's summary; the category totals,
// the sheet counters and the strings that name the sheets come from the sink. Both must therefore
// belong to the same run.
OutcomeSummary outcome_from_summary(SummarySink sink, DiffSummary summary, OutcomeLabels labels) {
  OutcomeSummary outcome{.labels = std::move(labels),
                         .complete = summary.complete,
                         .op_count = summary.op_count,
                         .warnings = std::move(summary.warnings),
                         .counts = sink.totals()};
  outcome.sheets = sheet_list(sink.per_sheet(), sink.strings());
  return outcome;
}

std::expected<void, OutputError> serialize_outcome(const DiffOutcome& outcome, ByteWriter& out) {
  PrettyWriter w(out);
  w.open_object();
  if (outcome.diff_id) w.write_string_field("diffId", *outcome.diff_id);
  w.key("mode");
  w.literal(outcome.mode == OutcomeMode::Payload ? "payload" : "large");
  // The optional decides whether the payload is written, not the mode, so whoever fills in the
  // outcome has to keep the two in step.
  if (outcome.payload) {
    w.key("payload");
    write_payload(w, *outcome.payload);
  }
  if (outcome.summary) write_summary(w, *outcome.summary);
  if (outcome.config) write_config(w, *outcome.config);
  w.close_object();
  return w.finish();
}

}  // namespace gridlark
