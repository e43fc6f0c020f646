/*
 * Decides how an input is treated from the spelling of its path alone. The path is cut to its last
 * component, then to the text after that component's last dot, and this is lower-cased and
 * compared whole with two fixed lists. The two error builders pass the path through lossy_utf8
 * before it enters the message.
 */
#include "cli/src/commands/host_kind.h"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/src/args/value_checks.h"
#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

std::string_view file_name(std::string_view path) {
  // A dot in a directory name must not count: "dir.v2/book" is cut to "book", which has no
  // extension.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the file name's last ".", or none. A dot at the start only
// marks a hidden file; ".." has no extension.
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::string_view name = file_name(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  // For "book." this is an empty view, not nullopt, so has_no_extension is false although the kind
  // is Unsupported.
  return name.substr(dot + 1);
}

}  // namespace

HostKind host_kind_from_extension(std::string_view path) {
  constexpr std::array<std::string_view, 5> kWorkbook = {"xlsx", "xlsm", "xltx", "xltm", "xlsb"};
  constexpr std::array<std::string_view, 2> kPbix = {"pbix", "pbit"};

  const std::optional<std::string_view> extension = extension_of(path);
  if (!extension) return HostKind::Unsupported;
  const std::string ext = ascii_lower(*extension);
  for (const std::string_view known : kWorkbook) {
    if (ext == known) return HostKind::Workbook;
  }
  for (const std::string_view known : kPbix) {
    if (ext == known) return HostKind::Pbix;
  }
  return HostKind::Unsupported;
}

bool has_no_extension(std::string_view path) { return !extension_of(path).has_value(); }

CliError unsupported_input_extension_error(std::string_view path) {
  return CliError(fmt::format("unsupported input extension: {}", lossy_utf8(path)));
}

// Differs from the text above only in its capital U; the info tests compare the whole line.
CliError unsupported_extension_error(std::string_view path) {
  return CliError(fmt::format("Unsupported input extension: {}", lossy_utf8(path)));
}

}  // namespace gridlark
