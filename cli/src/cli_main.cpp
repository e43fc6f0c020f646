/*
 * Takes one command line from argv to an exit code. The SIGPIPE handler and the optional route
 * trace are installed first; parsing then either stops with ready texts and an exit code, or
 * yields options that lead to the version block, the help text or a dispatched command. A failed
 * command or version write ends as a CliError, which is printed once at the end and mapped to 2 or
 * 3.
 */
#include "cli/src/cli_main.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "cli/src/args/parse_cli_args.h"
#include "cli/src/commands/diff/diff_plan.h"
#include "cli/src/commands/diff/run_diff_command.h"
#include "cli/src/commands/info/run_info_command.h"
#include "cli/src/commands/pbip/run_pbip_commands.h"
#include "cli/src/output/route_trace_lines.h"
#include "cli/src/output/std_streams.h"
#include "core/src/diff/diff_error.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// Neither visitor has a catch-all, so a command type added to either variant does not compile
// until it gets a handler here.
std::expected<int, CliError> dispatch(const Commands& command, bool verbose) {
  return std::visit(
      Overloaded{
          [&](const DiffArgs& args) { return run_diff_command(args, verbose); },
          [](const InfoArgs& args) { return run_info_command(args); },
          [](const PbipCommands& pbip) {
            return std::visit(Overloaded{[](const PbipNormalizeArgs& args) { return run_pbip_normalize(args); },
                                         [](const PbipDiffArgs& args) { return run_pbip_diff(args); }},
                              pbip);
          },
      },
      command);
}

// A reader of standard output that went away (`| head -1`) ends the run at
// once and silently, with exit 2, as diff(1) and git end. Only standard
// output counts: when the pipe that closed is standard error's, the handler
// returns and the write fails as every failed write there does, unseen.
extern "C" void end_on_closed_stdout(int /*signal*/) {
  // A signal handler may call only async-signal-safe functions, which poll and _exit are. The zero
  // timeout keeps poll from blocking, and _exit skips the atexit handlers and stream flushing that
  // exit would run.
  pollfd out{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) ::_exit(2);
}

std::expected<void, CliError> write_stdout(std::string_view text) {
  StdoutLock out;
  if (auto written = out.write(text); !written) return written;
  return out.flush();
}

}  // namespace

std::string version_text(bool verbose) {
  std::string text = "gridlark 0.1.0\n";
  if (verbose) {
    text += "features: vba=true, model-diff=true, parallel=true, std-fs=true\n";
    text += "presets: fastest, balanced, most_precise\n";
    text += fmt::format("large_mode_threshold: {}\n", kLargeModeThreshold);
  }
  return text;
}

bool is_internal_diff_error(const CliError& error) {
  return error.any_cause<DiffError>(
      [](const DiffError& cause) { return cause.kind() == DiffError::Kind::InternalError; });
}

int error_exit_code(const CliError& error) { return is_internal_diff_error(error) ? 3 : 2; }

int cli_main(std::span<const char* const> args) {
  // Zeroed flags mean no SA_RESETHAND: the handler stays installed after it returns for a closed
  // standard error, so a later signal does not kill the process by default.
  struct sigaction closed_pipe {};
  closed_pipe.sa_handler = end_on_closed_stdout;
  sigemptyset(&closed_pipe.sa_mask);
  ::sigaction(SIGPIPE, &closed_pipe, nullptr);
  if (route_trace_requested(std::getenv("GRIDLARK_TRACE"))) install_stderr_route_trace();

  std::expected<Cli, ParseStop> cli = parse_cli_args(args);
  if (!cli) {
    // A failed write is ignored here; the exit code chosen by the parser stands.
    if (!cli.error().out_text.empty()) (void)write_stdout(cli.error().out_text);
    if (!cli.error().err_text.empty()) write_stderr(cli.error().err_text);
    return cli.error().exit_code;
  }

  std::expected<int, CliError> result;
  // Tested before the command, so `--version diff a b` prints the version and dispatches nothing.
  if (cli->version) {
    std::expected<void, CliError> written = write_stdout(version_text(cli->verbose));
    if (written) return 0;
    // Sends a failed version write through the same printing and exit code as a command's error,
    // instead of returning 0.
    result = std::unexpected(written.error());
  } else if (!cli->command) {
    (void)write_stdout(top_level_help());
    return 2;
  } else {
    result = dispatch(*cli->command, cli->verbose);
  }
  if (result) return *result;
  print_error_line(result.error());
  return error_exit_code(result.error());
}

}  // namespace gridlark
