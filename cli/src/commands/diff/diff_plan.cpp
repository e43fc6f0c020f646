#include "cli/src/commands/diff/diff_plan.h"

#include <algorithm>

#include "core/src/diff/diff_op.h"

namespace gridlark {
namespace {

std::expected<void, CliError> check_option_conflicts(const DiffArgs& args) {
  if (args.fast && args.precise) {
    return std::unexpected(CliError("Cannot use both --fast and --precise flags together"));
  }
  if (args.preset && (args.fast || args.precise)) {
    return std::unexpected(CliError("Cannot combine --preset with --fast or --precise"));
  }
  if (args.git_diff && args.format != OutputFormat::Text) {
    return std::unexpected(CliError("Cannot use --git-diff with --format json/jsonl/payload/outcome"));
  }
  return {};
}

std::expected<HostKind, CliError> input_kind(const DiffArgs& args) {
  // A side without any extension takes the other side's kind: git hands
  // "/dev/null" for the missing side of an added or deleted file, and a copy
  // saved under a bare name says nothing of its kind. The error then names
  // the side whose extension is unknown.
  const bool old_bare = has_no_extension(args.old_path);
  const bool new_bare = has_no_extension(args.new_path);
  const std::string& old_named = old_bare && !new_bare ? args.new_path : args.old_path;
  const std::string& new_named = new_bare && !old_bare ? args.old_path : args.new_path;
  const HostKind old_kind = host_kind_from_extension(old_named);
  if (old_kind == HostKind::Unsupported) return std::unexpected(unsupported_input_extension_error(old_named));
  const HostKind new_kind = host_kind_from_extension(new_named);
  if (new_kind == HostKind::Unsupported) return std::unexpected(unsupported_input_extension_error(new_named));
  if (old_kind != new_kind) return std::unexpected(CliError("input host types must match"));
  return old_kind;
}

std::expected<void, CliError> check_keyed_rules(const DiffArgs& args, HostKind kind) {
  const bool sheet_or_keys = args.sheet || args.keys || args.auto_keys;
  if (kind == HostKind::Pbix) {
    if (args.database || sheet_or_keys) {
      return std::unexpected(
          CliError("database mode and sheet/key options are not supported for PBIX/PBIT"));
    }
    return {};
  }
  if (args.database) {
    if (!args.keys && !args.auto_keys) {
      return std::unexpected(CliError("Database mode requires either --keys or --auto-keys"));
    }
    if (args.keys && args.auto_keys) {
      return std::unexpected(CliError("Cannot use both --keys and --auto-keys together"));
    }
    return {};
  }
  if (sheet_or_keys) {
    return std::unexpected(CliError("--sheet, --keys, and --auto-keys require --database flag"));
  }
  return {};
}

Preset choose_preset(const DiffArgs& args) {
  if (args.fast) return Preset::Fastest;
  if (args.precise) return Preset::MostPrecise;
  return args.preset.value_or(Preset::Balanced);
}

}  // namespace

DiffConfig diff_config_for(Preset preset, const DiffArgs& args) {
  DiffConfig config = preset == Preset::Fastest       ? DiffConfig::fastest()
                      : preset == Preset::MostPrecise ? DiffConfig::most_precise()
                                                      : DiffConfig::balanced();
  config.max_ops = args.max_ops;
  config.max_memory_mb = args.max_memory;
  config.timeout_seconds = args.timeout;
  config.on_limit_exceeded = LimitBehavior::ReturnPartialResult;
  return config;
}

DiffConfig with_held_ops_limit(DiffConfig config) {
  if (!config.max_memory_mb) return config;
  // A held operation costs its own size, twice over while the vector that
  // holds it grows by doubling. A fixed figure, so that the limit a budget
  // implies, which the README states, does not move with the layout.
  constexpr std::uint64_t kHeldOpBytes = 288;
  static_assert(2 * sizeof(DiffOp) <= kHeldOpBytes);
  const std::uint64_t held = std::uint64_t{*config.max_memory_mb} * 1048576 / kHeldOpBytes;
  config.max_ops = std::min(config.max_ops.value_or(held), held);
  return config;
}

std::expected<DiffPlan, CliError> plan_diff(const DiffArgs& args, bool verbose) {
  if (auto checked = check_option_conflicts(args); !checked) return std::unexpected(checked.error());
  std::expected<HostKind, CliError> kind = input_kind(args);
  if (!kind) return std::unexpected(kind.error());
  if (auto checked = check_keyed_rules(args, *kind); !checked) {
    return std::unexpected(checked.error());
  }
  const Preset preset = choose_preset(args);
  return DiffPlan{
      .kind = *kind,
      .detail = args.quiet ? DetailLevel::Summary : (verbose ? DetailLevel::Verbose : DetailLevel::Normal),
      .preset = preset,
      .config = diff_config_for(preset, args),
  };
}

}  // namespace gridlark
