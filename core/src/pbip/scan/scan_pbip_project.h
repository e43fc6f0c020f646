// One PBIP project folder as the list of its documents, sorted by path:
// every ".pbir" and ".tmdl" file, and every ".json" file inside a report
// definition (a folder "definition" beside a "definition.pbir"), read,
// normalised under one profile and fingerprinted; every other file, of any
// size, fingerprinted by its raw bytes. Links are never followed;
// problems of a single file stay with that file's document and never end the
// scan; only the folder itself (missing, not a folder, unlistable) fails it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/src/pbip/pbip_doc_type.h"
#include "core/src/pbip/pbip_profile.h"

namespace gridlark {

struct PbipScanConfig {
  // Folder names skipped at every depth below the root (exact, case-sensitive).
  std::vector<std::string> ignore_dirs;
  std::uint64_t max_file_bytes = 0;
};

struct PbipDocument {
  // Relative to the project folder, components joined with "/"; in a name,
  // bytes that are not UTF-8 are written \xHH and a backslash \\.
  std::string path;
  PbipDocType doc_type = PbipDocType::Other;
  std::string text;  // the normalised text; empty when the file could not be read, and for Other
  std::optional<std::string> error;
  std::optional<std::string> note;  // absent when reading or normalising failed, and for Other
  std::uint64_t hash = 0;           // XXH3-64 of `text` (Other: of the file's bytes), 0 when that is empty
};

struct PbipProject {
  std::vector<PbipDocument> documents;  // sorted by path bytes
  PbipProfile profile = PbipProfile::Balanced;
  std::string profile_description;
};

struct PbipScanError {
  std::string message;
};

// ".git", ".pbi", "target", "node_modules", ".venv", ".idea", ".vscode";
// 10485760 bytes per document.
[[nodiscard]] PbipScanConfig default_pbip_scan_config();

// Fails with "PBIP root not found: {}", "PBIP root must be a directory: {}",
// "Failed to read directory {}: {}" or "Failed to read directory entry in
// {}: {}". A document that cannot be read gets the error "File too large to
// read ({} bytes > {} bytes cap)." or "Failed to read {} as UTF-8 text: {}"
// (an Other one "Failed to read {}: {}") and an empty text; one that cannot
// be normalised keeps its lexically normalised text and the normaliser's
// message.
// Example: scan_pbip_project("proj", PbipProfile::Balanced, default_pbip_scan_config()).
[[nodiscard]] std::expected<PbipProject, PbipScanError> scan_pbip_project(const std::filesystem::path& root,
                                                                          PbipProfile profile,
                                                                          PbipScanConfig config);

// "File too large to read ({size} bytes > {cap} bytes cap).", the error of a
// document over the cap.
[[nodiscard]] std::string pbip_file_too_large_message(std::uint64_t size, std::uint64_t cap);

// The display form: the message alone.
[[nodiscard]] std::string pbip_scan_error_display(const PbipScanError& error);
// The debug form: PbipScanError { message: "..." }.
[[nodiscard]] std::string pbip_scan_error_debug(const PbipScanError& error);

}  // namespace gridlark
