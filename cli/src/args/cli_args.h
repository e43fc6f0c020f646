// The parsed command line: one record per subcommand, filled by
// `parse_cli_args` and read by the commands. Paths keep the operating
// system's argument bytes unchanged; `sheet` and `keys` are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/output/pbip_normalize/pbip_profile.h"

namespace gridlark {

// The enumerations' indices are part of the contract (jsonl is format 2,
// most-precise is preset 2); the command-line texts are listed in index order.
enum class OutputFormat : std::uint8_t { Text = 0, Json = 1, Jsonl = 2, Payload = 3, Outcome = 4 };
enum class Preset : std::uint8_t { Fastest = 0, Balanced = 1, MostPrecise = 2 };

inline constexpr std::array<std::string_view, 5> kOutputFormatValues = {"text", "json", "jsonl",
                                                                        "payload", "outcome"};
inline constexpr std::array<std::string_view, 3> kPresetValues = {"fastest", "balanced",
                                                                  "most-precise"};

struct DiffArgs {
  std::string old_path;
  std::string new_path;
  OutputFormat format = OutputFormat::Text;
  bool force_json = false;
  bool git_diff = false;
  bool fast = false;
  bool precise = false;
  std::optional<Preset> preset;
  bool quiet = false;
  bool database = false;
  std::optional<std::string> sheet;
  std::optional<std::string> keys;
  bool auto_keys = false;
  bool progress = false;
  std::optional<std::uint32_t> max_memory;
  std::optional<std::uint32_t> timeout;
  std::optional<std::uint64_t> max_ops;
  std::optional<std::string> metrics_json;
};

struct InfoArgs {
  std::string path;
  bool queries = false;
};

struct PbipNormalizeArgs {
  std::string path;
  PbipProfile profile = PbipProfile::Balanced;
  bool header = false;
  bool fail_on_error = false;
};

struct PbipDiffArgs {
  std::string old_path;
  std::string new_path;
  PbipProfile profile = PbipProfile::Balanced;
  bool markdown = false;
  bool docs_only = false;
};

using PbipCommands = std::variant<PbipNormalizeArgs, PbipDiffArgs>;
using Commands = std::variant<DiffArgs, InfoArgs, PbipCommands>;

struct Cli {
  bool version = false;
  bool verbose = false;
  std::optional<Commands> command;
};

}  // namespace gridlark
