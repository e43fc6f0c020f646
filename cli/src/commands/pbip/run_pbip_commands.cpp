#include "cli/src/commands/pbip/run_pbip_commands.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cli/src/commands/input_labels.h"
#include "cli/src/commands/pbip/pbip_diff_report.h"
#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"
#include "core/src/output/pbip_diff/pbip_project_diff.h"
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"
#include "core/src/readers/container/regular_file.h"
#include "core/src/readers/pbip_scan/document_text.h"
#include "core/src/readers/pbip_scan/scan_pbip_project.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

// The lower-cased extension of the file name, empty when there is none (no
// ".", only a leading ".", nothing after the last ".", no file name, or not
// valid UTF-8).
std::string normalize_extension(std::string_view path) {
  const std::optional<std::string_view> name = final_path_component(path);
  if (!name) return {};
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name->size()) return {};
  const std::string_view extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return {};
  return ascii_lower(extension);
}

// Read under the folder scan's cap, which the file's size is checked
// against before anything is read; the bytes come back as they are.
std::expected<std::string, CliError> read_input_bytes(const std::string& path) {
  const std::string context = fmt::format("Failed to read input: {}", path);
  const std::uint64_t cap = default_pbip_scan_config().max_file_bytes;
  std::expected<std::string, FileReadError> bytes = read_regular_file(path, cap);
  if (!bytes) {
    const FileReadError& error = bytes.error();
    if (error.kind == FileReadError::Kind::Os) {
      const std::error_code code(error.os_error, std::generic_category());
      return std::unexpected(CliError::of(code, code.message()).context(context));
    }
    if (error.kind == FileReadError::Kind::TooLarge) {
      return std::unexpected(
          CliError(pbip_file_too_large_message(error.size, cap)).context(context));
    }
    return std::unexpected(CliError(error.message()).context(context));
  }
  return std::move(*bytes);
}

// Line ends made LF, the last resort when neither profile can normalise.
std::string with_lf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '\r') {
      out.push_back('\n');
      if (pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    } else {
      out.push_back(text[pos]);
    }
  }
  return out;
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::expected<int, CliError> run_pbip_normalize(const PbipNormalizeArgs& args) {
  const std::string extension = normalize_extension(args.path);
  PbipDocType doc_type = PbipDocType::Other;
  // A text conversion hands over a temporary copy that keeps only the base
  // name, so a report definition's ".json" parts arrive without their folder.
  if (extension == "pbir" || extension == "json") {
    doc_type = PbipDocType::Report;
  } else if (extension == "tmdl") {
    doc_type = PbipDocType::Model;
  } else {
    return std::unexpected(
        CliError(fmt::format("Unsupported PBIP artifact extension '{}'. Expected .pbir or .tmdl.", extension)));
  }
  std::expected<std::string, CliError> bytes = read_input_bytes(args.path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::expected<std::string, std::string> text = pbip_document_text(*bytes);

  StdoutLock out;
  std::string written;
  int exit_code = 0;
  if (!text) {
    // As a text conversion this must never stop git: bytes in a code page
    // go through as they are, and the warning says why they were not
    // normalised.
    write_stderr(escaped_line(fmt::format("Warning: {}: not UTF-8 text; written as it is", args.path)));
    if (args.header) {
      written = fmt::format("# Gridlark PBIP normalize\n# Path: {}\n# Profile: {}\n# Error: not UTF-8 text; written as it is\n\n",
                            args.path, pbip_profile_name(args.profile));
    }
    written += *bytes;
    exit_code = args.fail_on_error ? 2 : 0;
  } else if (std::expected<PbipNormalized, std::string> normalized = normalize_pbip_text(doc_type, *text, args.profile);
             normalized) {
    if (args.header) {
      written = fmt::format("# Gridlark PBIP normalize\n# Path: {}\n# Profile: {}\n# Applied: {}\n\n", args.path,
                            pbip_profile_name(normalized->profile), normalized->note);
    }
    written += normalized->text;
  } else {
    // The file still converts to usable text: strict never fails on a model
    // document, and the plain text with LF line ends is the last resort.
    std::expected<PbipNormalized, std::string> strict = normalize_pbip_text(doc_type, *text, PbipProfile::Strict);
    if (args.header) {
      written = fmt::format("# Gridlark PBIP normalize\n# Path: {}\n# Profile: {}\n# Error: {}\n\n", args.path,
                            pbip_profile_name(args.profile), normalized.error());
    }
    written += strict ? strict->text : with_lf_line_ends(*text);
    exit_code = args.fail_on_error ? 2 : 0;
  }
  if (auto done = out.write(written); !done) return std::unexpected(std::move(done.error()));
  if (auto done = out.flush(); !done) return std::unexpected(std::move(done.error()));
  return exit_code;
}

std::expected<int, CliError> run_pbip_diff(const PbipDiffArgs& args) {
  if (!is_folder(args.old_path) || !is_folder(args.new_path)) {
    return std::unexpected(CliError("PBIP diff requires both OLD and NEW to be folders."));
  }
  std::expected<PbipProject, PbipScanError> old_project =
      scan_pbip_project(args.old_path, default_pbip_scan_config(), pbip_text_normalizer(args.profile));
  if (!old_project) {
    return std::unexpected(CliError(pbip_scan_error_display(old_project.error()))
                               .context(fmt::format("Failed to scan PBIP folder: {}", args.old_path)));
  }
  std::expected<PbipProject, PbipScanError> new_project =
      scan_pbip_project(args.new_path, default_pbip_scan_config(), pbip_text_normalizer(args.profile));
  if (!new_project) {
    return std::unexpected(CliError(pbip_scan_error_display(new_project.error()))
                               .context(fmt::format("Failed to scan PBIP folder: {}", args.new_path)));
  }
  const PbipDiffResult result = diff_pbip_projects(*old_project, *new_project);
  const std::string report = pbip_diff_report(result, PbipReportOptions{.old_path = args.old_path,
                                                                        .new_path = args.new_path,
                                                                        .profile = args.profile,
                                                                        .markdown = args.markdown,
                                                                        .docs_only = args.docs_only,
                                                                        .old_skipped_links = old_project->skipped_links,
                                                                        .new_skipped_links = new_project->skipped_links});
  StdoutLock out;
  if (auto done = out.write(report); !done) return std::unexpected(std::move(done.error()));
  if (auto done = out.flush(); !done) return std::unexpected(std::move(done.error()));
  return pbip_diff_exit_code(result);
}

}  // namespace gridlark
