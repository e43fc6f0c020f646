/*
 * Declares the command line as a tree of CLI11 apps, parses the arguments with it, and copies the
 * outcome into the plain records of `Cli`. The options bind no variables: their texts stay inside
 * the tree, and after the parse the extract functions look them up by name. A name that is read
 * must therefore be declared on that same app, since CLI11 throws on an unknown one and the
 * lookups run outside the try block. Values are checked during the parse and converted during
 * extraction, so both sides must agree on tables and limits. Every failure ends as a `ParseStop`.
 */
#include "cli/src/args/parse_cli_args.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/src/args/value_checks.h"
#include "cli/src/output/control_escape.h"
#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

constexpr const char* kHelpSubcommandAbout = "Print this message or the help of the given subcommand(s)";
constexpr const char* kMissingSubcommand = "a subcommand is required but one was not provided";

// CLI11 cannot tell a description literal from a flag target; a std::string is unambiguous.
CLI::Option* add_plain_flag(CLI::App& app, const std::string& names, const std::string& help) {
  return app.add_flag(names, help);
}

// Added to every level, because CLI11 gives an option to the subcommand it follows.
// `parse_cli_args` asks each chosen level for `--verbose`, so a new subcommand without this flag
// would make that lookup throw.
void add_verbose_flag(CLI::App& app) { add_plain_flag(app, "-v,--verbose", "Verbose output"); }

// `help [COMMAND]...` for a command that has subcommands; the names it was
// given are left in `remaining()` and resolved after the parse.
void add_help_subcommand(CLI::App& app) {
  // `allow_extras` keeps the words after `help` from being refused as unexpected arguments.
  app.add_subcommand("help", kHelpSubcommandAbout)->allow_extras();
}

// Declares an option whose text must be one of `values`; the list also appears in the help as the
// check's description, as in "{fastest,balanced,most-precise}". The lambda keeps only a span, so
// the table must outlive the app, as the namespace-scope tables do.
CLI::Option* add_enum_option(CLI::App& app, const std::string& names, const char* value_name,
                             const char* help, std::span<const std::string_view> values) {
  return app.add_option(names, CLI::callback_t{}, help)
      ->type_name(value_name)
      ->check(
          [values](const std::string& text) {
            // CLI11 takes an empty string from a check as success and any other text as the error
            // message.
            return enum_value_index(text, values) ? std::string{}
                                                  : invalid_enum_value_message(text, values);
          },
          fmt::format("{{{}}}", fmt::join(values, ",")));
}

// `max` must be the largest value of the type that `limit_value` later converts to. A larger bound
// here would let a number through the parser that then fails the check during extraction.
CLI::Option* add_limit_option(CLI::App& app, const std::string& name, const char* value_name,
                              const char* help, std::uint64_t max) {
  return app.add_option(name, CLI::callback_t{}, help)
      ->type_name(value_name)
      ->check(
          [max](const std::string& text) {
            return parse_decimal_limit(text, max)
                       ? std::string{}
                       : fmt::format("invalid value '{}': expected a decimal integer from 0 to {}",
                                     lossy_utf8(text), max);
          },
          "");
}

// For texts that the record promises as UTF-8. The refused text is itself made valid before it is
// quoted in the message.
CLI::Option* add_text_option(CLI::App& app, const std::string& name, const char* value_name,
                             const char* help) {
  return app.add_option(name, CLI::callback_t{}, help)
      ->type_name(value_name)
      ->check(
          [](const std::string& text) {
            return is_valid_utf8(text) ? std::string{}
                                       : fmt::format("invalid value '{}': not valid UTF-8", lossy_utf8(text));
          },
          "");
}

// Has no check on purpose of the record's contract: a path may hold bytes that are not UTF-8 and
// must reach the command unchanged.
CLI::Option* add_path_option(CLI::App& app, const std::string& name, const char* value_name,
                             const char* help) {
  return app.add_option(name, CLI::callback_t{}, help)->type_name(value_name);
}

// A name without leading dashes makes the option positional. Positionals are filled in the order
// of declaration, so OLD has to be added before NEW.
CLI::Option* add_positional(CLI::App& app, const std::string& name, const char* help) {
  return app.add_option(name, CLI::callback_t{}, help)->required()->type_name("");
}

void add_profile_option(CLI::App& app) {
  // `default_str` serves the help only. The default in effect is the fallback given to
  // `enum_value` in `extract_pbip`, and the two have to be changed together.
  add_enum_option(app, "--profile", "PROFILE", "Normalization profile", kPbipProfileValues)
      ->default_str("balanced");
}

// ---- extraction of the record from the parsed tree -------------------------

struct ExtractError {
  // Holds the bare message; `parse_cli_args` adds the usage text and the exit code through
  // `usage_error`.
  std::string message;
};

// Without a filter, `get_subcommands` returns the subcommands met in the parse, not the declared
// ones. At most one is expected, as the apps with subcommands are set to accept 0 or 1.
const CLI::App* selected_subcommand(const CLI::App& app) {
  const std::vector<CLI::App*> selected = app.get_subcommands();
  return selected.empty() ? nullptr : selected.front();
}

bool flag(const CLI::App& app, const std::string& name) { return app.count(name) > 0; }

std::optional<std::string> value(const CLI::App& app, const std::string& name) {
  const CLI::Option* opt = app.get_option(name);
  // An option that was not given must stop here: `as` would otherwise fall back to the
  // `default_str` meant for the help, and the caller could not tell an absent option from a given
  // one.
  if (opt->count() == 0) return std::nullopt;
  return opt->as<std::string>();
}

// `add_positional` marks these arguments as required, so the parser itself reports a missing one
// first. This test keeps a declaration that lacks the mark a usage error instead of a read of an
// empty optional.
std::expected<std::string, ExtractError> required(const CLI::App& app, const std::string& name,
                                                  std::string_view id) {
  std::optional<std::string> text = value(app, name);
  if (!text) {
    return std::unexpected(
        ExtractError{fmt::format("the following required argument was not provided: {}", id)});
  }
  return std::move(*text);
}

// The parser's checks already ran: an enumerated text here is always valid.
template <class Enum, std::size_t N>
Enum enum_value(const std::optional<std::string>& text, const std::array<std::string_view, N>& values,
                Enum fallback) {
  // Converts by position: "jsonl" stands at index 2 of `kOutputFormatValues` and becomes
  // `OutputFormat::Jsonl`, which is 2. Reordering a table without its enumeration would silently
  // select another value.
  if (!text) return fallback;
  const std::optional<std::size_t> index = enum_value_index(*text, values);
  GL_CHECK(index.has_value(), "enumerated value passed the parser unchecked");
  return static_cast<Enum>(*index);
}

template <class T>
std::optional<T> limit_value(const std::optional<std::string>& text) {
  // An absent limit stays empty, which differs from a given 0.
  if (!text) return std::nullopt;
  const std::optional<std::uint64_t> parsed =
      parse_decimal_limit(*text, std::numeric_limits<T>::max());
  GL_CHECK(parsed.has_value(), "limit value passed the parser unchecked");
  return static_cast<T>(*parsed);
}

std::expected<DiffArgs, ExtractError> extract_diff(const CLI::App& app) {
  DiffArgs args;
  auto old_path = required(app, "OLD", "old");
  if (!old_path) return std::unexpected(old_path.error());
  auto new_path = required(app, "NEW", "new");
  if (!new_path) return std::unexpected(new_path.error());
  args.old_path = std::move(*old_path);
  args.new_path = std::move(*new_path);
  args.format = enum_value(value(app, "--format"), kOutputFormatValues, OutputFormat::Text);
  args.force_json = flag(app, "--force-json");
  args.git_diff = flag(app, "--git-diff");
  args.fast = flag(app, "--fast");
  args.precise = flag(app, "--precise");
  // Unlike the format, an absent preset stays empty, so a command can tell it from an explicit
  // "balanced". The fallback passed here is not reached, as the text is known to be present.
  if (std::optional<std::string> preset = value(app, "--preset")) {
    args.preset = enum_value(preset, kPresetValues, Preset::Balanced);
  }
  args.quiet = flag(app, "--quiet");
  args.database = flag(app, "--database");
  args.sheet = value(app, "--sheet");
  args.keys = value(app, "--keys");
  args.auto_keys = flag(app, "--auto-keys");
  args.progress = flag(app, "--progress");
  args.max_memory = limit_value<std::uint32_t>(value(app, "--max-memory"));
  args.timeout = limit_value<std::uint32_t>(value(app, "--timeout"));
  args.max_ops = limit_value<std::uint64_t>(value(app, "--max-ops"));
  args.metrics_json = value(app, "--metrics-json");
  return args;
}

std::expected<InfoArgs, ExtractError> extract_info(const CLI::App& app) {
  InfoArgs args;
  auto path = required(app, "PATH", "path");
  if (!path) return std::unexpected(path.error());
  args.path = std::move(*path);
  args.queries = flag(app, "--queries");
  return args;
}

std::expected<PbipCommands, ExtractError> extract_pbip(const CLI::App& app) {
  const CLI::App* sub = selected_subcommand(app);
  // Reached by a bare `pbip`, which the parser accepts because its minimum of subcommands is 0.
  if (sub == nullptr) return std::unexpected(ExtractError{kMissingSubcommand});
  // Read before the name is looked at, so every subcommand of `pbip` that gets here must declare
  // `--profile`. `help` does not, but `parse_cli_args` answers it before any extraction.
  const PbipProfile profile =
      enum_value(value(*sub, "--profile"), kPbipProfileValues, PbipProfile::Balanced);
  if (sub->get_name() == "normalize") {
    PbipNormalizeArgs args;
    auto path = required(*sub, "PATH", "path");
    if (!path) return std::unexpected(path.error());
    args.path = std::move(*path);
    args.profile = profile;
    args.header = flag(*sub, "--header");
    args.fail_on_error = flag(*sub, "--fail-on-error");
    return args;
  }
  if (sub->get_name() == "diff") {
    PbipDiffArgs args;
    auto old_path = required(*sub, "OLD", "old");
    if (!old_path) return std::unexpected(old_path.error());
    auto new_path = required(*sub, "NEW", "new");
    if (!new_path) return std::unexpected(new_path.error());
    args.old_path = std::move(*old_path);
    args.new_path = std::move(*new_path);
    args.profile = profile;
    args.markdown = flag(*sub, "--markdown");
    args.docs_only = flag(*sub, "--docs-only");
    return args;
  }
  // Reached only when a subcommand is declared under `pbip` without a branch above.
  return std::unexpected(
      ExtractError{fmt::format("the subcommand '{}' wasn't recognized", sub->get_name())});
}

std::expected<Commands, ExtractError> extract_command(const CLI::App& sub) {
  if (sub.get_name() == "diff") {
    auto args = extract_diff(sub);
    if (!args) return std::unexpected(args.error());
    return Commands{std::move(*args)};
  }
  if (sub.get_name() == "info") {
    auto args = extract_info(sub);
    if (!args) return std::unexpected(args.error());
    return Commands{std::move(*args)};
  }
  // Any name other than `diff` and `info` is taken for `pbip`, so a new top-level subcommand needs
  // its own branch before this line.
  auto args = extract_pbip(sub);
  if (!args) return std::unexpected(args.error());
  return Commands{std::move(*args)};
}

// ---- stops -----------------------------------------------------------------

ParseStop usage_error(const CLI::App& top, std::string_view message) {
  // The usage line is that of the top-level command, also when the error arose in a nested one.
  ParseStop stop;
  stop.exit_code = 2;
  // The message quotes the arguments: escaped, as every error line is.
  stop.err_text = fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n",
                              escape_controls(lossy_utf8(message)),
                              CLI::Formatter().make_usage(&top, top.get_name()));
  return stop;
}

// Calls the formatter directly because `App::help` passes the request on to a chosen subcommand:
// after `gridlark help diff` it would describe `help` itself. `full_name` puts the whole path,
// such as "gridlark pbip diff", into the usage line.
std::string help_text(const CLI::App& app, const std::string& full_name) {
  return app.get_formatter()->make_help(&app, full_name, CLI::AppFormatMode::Normal);
}

// `help NAME...` under `parent`, whose own full name is `parent_name`.
ParseStop help_subcommand_stop(const CLI::App& top, const CLI::App& parent, std::string parent_name,
                               const std::vector<std::string>& names) {
  // Each name leads one level down. For `gridlark help pbip diff` the target goes from the program
  // to `pbip` to its `diff`, and the name grows to "gridlark pbip diff". Without names the parent
  // itself is described.
  const CLI::App* target = &parent;
  std::string target_name = std::move(parent_name);
  for (const std::string& name : names) {
    const CLI::App* next = nullptr;
    // The filter that accepts everything makes CLI11 return all declared subcommands; without it
    // only those met in the parse would come back.
    for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == name) next = sub;
    }
    if (next == nullptr) {
      return usage_error(top, fmt::format("unrecognized subcommand '{}'", lossy_utf8(name)));
    }
    target = next;
    target_name += " " + name;
  }
  ParseStop stop;
  stop.exit_code = 0;
  stop.out_text = help_text(*target, target_name);
  return stop;
}

}  // namespace

void build_subcommands(CLI::App& app) {
  constexpr const char* kOldHelp =
      "Path to the old/base file (.xlsx, .xlsm, .xltx, .xltm, .xlsb, .pbix, .pbit)";
  constexpr const char* kNewHelp =
      "Path to the new/changed file (.xlsx, .xlsm, .xltx, .xltm, .xlsb, .pbix, .pbit)";

  CLI::App* diff = app.add_subcommand("diff", "Compare two Excel workbooks or PBIX/PBIT packages");
  add_verbose_flag(*diff);
  add_positional(*diff, "OLD", kOldHelp);
  add_positional(*diff, "NEW", kNewHelp);
  add_enum_option(*diff, "-f,--format", "FORMAT", "Output format", kOutputFormatValues)
      ->default_str("text");
  add_plain_flag(*diff, "--force-json", "Force JSON output even for large diffs (disable auto-switch to JSONL)");
  add_plain_flag(*diff, "--git-diff", "Produce unified diff-style output for Git");
  add_plain_flag(*diff, "--fast", "Use fastest diff preset (less precise move detection)");
  add_plain_flag(*diff, "--precise", "Use most precise diff preset (slower, more accurate)");
  add_enum_option(*diff, "--preset", "PRESET", "Diff preset", kPresetValues);
  add_plain_flag(*diff, "-q,--quiet", "Quiet mode: only show summary");
  add_plain_flag(*diff, "--database", "Use database mode: align rows by key columns");
  add_text_option(*diff, "--sheet", "SHEET", "Sheet name to diff in database mode");
  add_text_option(*diff, "--keys", "KEYS",
                  "Key columns for database mode (comma-separated column letters, e.g. A,B,C)");
  add_plain_flag(*diff, "--auto-keys", "Auto-detect key columns for database mode");
  add_plain_flag(*diff, "--progress", "Show a progress bar on stderr");
  add_limit_option(*diff, "--max-memory", "MB", "Soft memory budget (MB) for advanced strategies",
                   std::numeric_limits<std::uint32_t>::max());
  add_limit_option(*diff, "--timeout", "SECONDS", "Abort diff after this many seconds",
                   std::numeric_limits<std::uint32_t>::max());
  add_limit_option(*diff, "--max-ops", "COUNT", "Maximum number of ops to emit before stopping",
                   std::numeric_limits<std::uint64_t>::max());
  add_path_option(*diff, "--metrics-json", "PATH", "Write perf metrics JSON to this path");

  CLI::App* info = app.add_subcommand("info", "Show information about a workbook or PBIX/PBIT package");
  add_verbose_flag(*info);
  add_positional(*info, "PATH", "Path to the file (.xlsx, .xlsm, .xltx, .xltm, .xlsb, .pbix, .pbit)");
  add_plain_flag(*info, "--queries", "Include Power Query information");

  CLI::App* pbip = app.add_subcommand("pbip", "PBIP/PBIR/TMDL helpers (Git UX kit)");
  // With a minimum of 0 a bare `pbip` passes the parser, so that `parse_cli_args` can show the
  // help of `pbip` along with the error.
  pbip->require_subcommand(0, 1);
  add_verbose_flag(*pbip);

  CLI::App* normalize =
      pbip->add_subcommand("normalize", "Normalize a PBIR/TMDL file for stable diffs (textconv)");
  add_verbose_flag(*normalize);
  add_positional(*normalize, "PATH", "Path to the file (.pbir, .tmdl, or .json of a report definition)");
  add_profile_option(*normalize);
  add_plain_flag(*normalize, "--header", "Include a small header (profile + rules)");
  add_plain_flag(*normalize, "--fail-on-error", "Exit non-zero on parse/normalization error");

  CLI::App* pbip_diff =
      pbip->add_subcommand("diff", "Diff two PBIP project directories (folder-to-folder)");
  add_verbose_flag(*pbip_diff);
  add_positional(*pbip_diff, "OLD", "Path to the old/base PBIP project folder");
  add_positional(*pbip_diff, "NEW", "Path to the new/changed PBIP project folder");
  add_profile_option(*pbip_diff);
  add_plain_flag(*pbip_diff, "--markdown", "Emit PR-friendly Markdown");
  add_plain_flag(*pbip_diff, "--docs-only", "Document diffs only (skip entity rollups)");
  add_help_subcommand(*pbip);
}

std::unique_ptr<CLI::App> build_cli_command() {
  // Options and subcommands copy these defaults when they are created, so the defaults have to be
  // set before anything is added.
  auto app = std::make_unique<CLI::App>("Compare Excel workbooks and show differences", "gridlark");
  // A flag takes no value: "--quiet=false" is a usage error, not a quiet run.
  app->option_defaults()->disable_flag_override();
  app->require_subcommand(0, 1);
  add_plain_flag(*app, "--version", "Show version and exit");
  add_verbose_flag(*app);
  build_subcommands(*app);
  add_help_subcommand(*app);
  return app;
}

std::expected<Cli, ParseStop> parse_cli_args(std::span<const char* const> args) {
  std::unique_ptr<CLI::App> app = build_cli_command();
  try {
    // Both help requests derive from `CLI::ParseError`, so their handlers must come first;
    // otherwise help would end as a usage error with code 2.
    app->parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::CallForHelp&) {
    // `help` describes the chosen subcommand if there is one, so `gridlark diff --help` shows the
    // options of `diff`.
    return std::unexpected(ParseStop{0, app->help(), {}});
  } catch (const CLI::CallForAllHelp&) {
    return std::unexpected(ParseStop{0, app->help("", CLI::AppFormatMode::All), {}});
  } catch (const CLI::ParseError& error) {
    return std::unexpected(usage_error(*app, error.what()));
  }

  // The chain of chosen subcommands, the program first.
  std::vector<const CLI::App*> chain{app.get()};
  std::string chain_name = app->get_name();
  while (const CLI::App* sub = selected_subcommand(*chain.back())) {
    if (sub->get_name() == "help") {
      // `help` is not added to the chain, so its last element is still the command whose
      // subcommands the names refer to.
      return std::unexpected(help_subcommand_stop(*app, *chain.back(), chain_name, sub->remaining()));
    }
    chain.push_back(sub);
    chain_name += " " + sub->get_name();
  }

  Cli cli;
  cli.version = flag(*app, "--version");
  for (const CLI::App* level : chain) cli.verbose = cli.verbose || flag(*level, "--verbose");
  // Without a subcommand the record is still complete, with `command` empty; the caller decides
  // what a bare call or `--version` does.
  if (chain.size() == 1) return cli;

  // Takes the top-level choice; `extract_pbip` finds the nested one by itself.
  std::expected<Commands, ExtractError> command = extract_command(*chain[1]);
  if (!command) {
    ParseStop stop = usage_error(*app, command.error().message);
    // `pbip` alone shows what it offers before the error.
    if (chain.back()->get_name() == "pbip") {
      stop.err_text = help_text(*chain.back(), chain_name) + stop.err_text;
    }
    return std::unexpected(std::move(stop));
  }
  cli.command = std::move(*command);
  return cli;
}

// Uses a fresh tree that has parsed nothing, so no chosen subcommand can redirect the help.
std::string top_level_help() { return build_cli_command()->help(); }

}  // namespace gridlark
