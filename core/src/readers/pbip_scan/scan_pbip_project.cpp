#include "core/src/readers/pbip_scan/scan_pbip_project.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"
#include "core/src/model/common/utf8_escaped_bytes.h"
#include "core/src/model/pbip_project/pbip_hash.h"
#include "core/src/model/pbip_project/pbip_paths.h"
#include "core/src/readers/container/regular_file.h"
#include "core/src/readers/pbip_scan/document_text.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

// A folder waiting to be listed: where it is, its path inside the project,
// and whether it lies inside a report definition (whose JSON parts are
// report documents).
struct PendingDir {
  fs::path path;
  std::string relative;
  bool report_definition = false;
};

enum class EntryType { Link, Directory, File };

struct Entry {
  fs::path path;
  std::string name;  // the bytes of the file name
  EntryType type = EntryType::File;
};

std::string shown(const fs::path& path) { return utf8_lossy(path.native()); }

// The lower-cased extension: the part after the last "." of a name that has
// something before and after that dot; none for ".pbir", "x.", "..", or a
// part that is not valid UTF-8.
std::optional<std::string> lower_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return ascii_lower(extension);
}

// A page, visual or bookmark file is a report part wherever it lies, as in a
// folder that holds only the changed files of a report definition.
PbipDocType document_type(std::string_view name, std::string_view relative, bool report_definition) {
  const std::optional<std::string> extension = lower_extension(name);
  if (!extension) return PbipDocType::Other;
  if (*extension == "pbir") return PbipDocType::Report;
  if (*extension == "tmdl") return PbipDocType::Model;
  if (*extension == "json" && (report_definition || pbir_object_file(relative))) return PbipDocType::Report;
  return PbipDocType::Other;
}

std::expected<std::vector<Entry>, PbipScanError> list_directory(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(PbipScanError{fmt::format("Failed to read directory {}: {}", shown(dir), ec.message())});
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    // The listing's own type; links are not followed.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) break;
    EntryType type = EntryType::File;
    if (fs::is_symlink(status)) {
      type = EntryType::Link;
    } else if (fs::is_directory(status)) {
      type = EntryType::Directory;
    }
    entries.push_back(Entry{entry.path(), entry.path().filename().native(), type});
  }
  if (ec) {
    return std::unexpected(
        PbipScanError{fmt::format("Failed to read directory entry in {}: {}", shown(dir), ec.message())});
  }
  return entries;
}

bool holds_report_definition_file(const std::vector<Entry>& entries) {
  return std::ranges::any_of(entries, [](const Entry& entry) {
    return entry.type == EntryType::File && equals_ignoring_ascii_case(entry.name, "definition.pbir");
  });
}

// Any other file is compared as text after lexical normalisation (so line
// ends and trailing blanks never count) when it is UTF-8 without NUL within
// the cap, and else by its raw bytes, of any size; it keeps no text, and only
// a file that cannot be read at all has an error.
PbipDocument hash_other_document(const Entry& entry, std::string relative, const PbipTextNormalizer& normalize,
                                 std::uint64_t cap) {
  PbipDocument document{.path = std::move(relative), .doc_type = PbipDocType::Other};
  std::expected<std::string, FileReadError> raw = read_regular_file(entry.path, cap);
  if (raw) {
    const bool text = raw->find('\0') == std::string::npos && is_valid_utf8(*raw);
    document.hash = text ? pbip_text_hash(normalize(PbipDocType::Other, *raw).text) : pbip_text_hash(*raw);
    return document;
  }
  std::expected<std::uint64_t, FileReadError> hash = std::unexpected(raw.error());
  if (raw.error().kind == FileReadError::Kind::TooLarge) hash = hash_regular_file(entry.path);
  if (hash) {
    document.hash = *hash;
  } else {
    document.error = fmt::format("Failed to read {}: {}", shown(entry.path), hash.error().message());
  }
  return document;
}

PbipDocument read_document(const Entry& entry, std::string relative, PbipDocType doc_type,
                           const PbipTextNormalizer& normalize, std::uint64_t cap) {
  if (doc_type == PbipDocType::Other) return hash_other_document(entry, std::move(relative), normalize, cap);
  PbipDocument document{.path = std::move(relative), .doc_type = doc_type};
  std::expected<std::string, FileReadError> raw = read_regular_file(entry.path, cap);
  if (!raw) {
    document.error = raw.error().kind == FileReadError::Kind::TooLarge
                         ? pbip_file_too_large_message(raw.error().size, cap)
                         : fmt::format("Failed to read {} as UTF-8 text: {}", shown(entry.path), raw.error().message());
    return document;
  }
  std::expected<std::string, std::string> text = pbip_document_text(std::move(*raw));
  if (!text) {
    document.error = fmt::format("Failed to read {} as UTF-8 text: {}", shown(entry.path), text.error());
    return document;
  }
  PbipDocumentText normalized = normalize(doc_type, *text);
  document.text = std::move(normalized.text);
  document.note = std::move(normalized.note);
  document.error = std::move(normalized.error);
  document.hash = pbip_text_hash(document.text);
  return document;
}

}  // namespace

PbipScanConfig default_pbip_scan_config() {
  return PbipScanConfig{
      .ignore_dirs = {".git", ".pbi", "target", "node_modules", ".venv", ".idea", ".vscode"},
      .max_file_bytes = 10485760,
  };
}

std::expected<PbipProject, PbipScanError> scan_pbip_project(const fs::path& root, PbipScanConfig config,
                                                            const PbipTextNormalizer& normalize) {
  std::error_code ec;
  const fs::file_status root_status = fs::status(root, ec);
  if (ec || !fs::exists(root_status)) {
    return std::unexpected(PbipScanError{fmt::format("PBIP root not found: {}", shown(root))});
  }
  if (!fs::is_directory(root_status)) {
    return std::unexpected(PbipScanError{fmt::format("PBIP root must be a directory: {}", shown(root))});
  }

  PbipProject project;
  // An explicit stack: a deep tree costs memory per level, never call depth.
  std::vector<PendingDir> stack{PendingDir{root, "", false}};
  while (!stack.empty()) {
    const PendingDir dir = std::move(stack.back());
    stack.pop_back();
    std::expected<std::vector<Entry>, PbipScanError> entries = list_directory(dir.path);
    if (!entries) return std::unexpected(std::move(entries.error()));
    const bool beside_definition_pbir = holds_report_definition_file(*entries);
    for (const Entry& entry : *entries) {
      const bool ignored = std::ranges::find(config.ignore_dirs, entry.name) != config.ignore_dirs.end();
      // The name's bytes are its identity: no two names share a path.
      std::string relative = dir.relative.empty()
                                 ? utf8_escaped_bytes(entry.name)
                                 : fmt::format("{}/{}", dir.relative, utf8_escaped_bytes(entry.name));
      if (entry.type == EntryType::Link) {
        // Said, since a folder of links (git difftool -d against the working
        // tree) would otherwise read as a project whose documents were all
        // removed; a link in an ignored folder's place is ignored with it.
        if (!ignored) project.skipped_links.push_back(std::move(relative));
        continue;
      }
      if (entry.type == EntryType::Directory) {
        if (ignored) continue;
        const bool report_definition =
            dir.report_definition || (beside_definition_pbir && equals_ignoring_ascii_case(entry.name, "definition"));
        stack.push_back(PendingDir{entry.path, std::move(relative), report_definition});
        continue;
      }
      const PbipDocType doc_type = document_type(entry.name, relative, dir.report_definition);
      project.documents.push_back(read_document(entry, std::move(relative), doc_type, normalize, config.max_file_bytes));
    }
  }
  std::ranges::stable_sort(project.documents, {}, &PbipDocument::path);
  std::ranges::sort(project.skipped_links);
  return project;
}

std::string pbip_file_too_large_message(std::uint64_t size, std::uint64_t cap) {
  return fmt::format("File too large to read ({} bytes > {} bytes cap).", size, cap);
}

std::string pbip_scan_error_display(const PbipScanError& error) { return error.message; }

std::string pbip_scan_error_debug(const PbipScanError& error) {
  std::string quoted;
  for (const char c : error.message) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return fmt::format("PbipScanError {{ message: \"{}\" }}", quoted);
}

}  // namespace gridlark
