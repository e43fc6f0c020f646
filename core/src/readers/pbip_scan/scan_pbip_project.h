// One PBIP project folder as the list of its documents, sorted by path:
// every ".pbir" and ".tmdl" file, and every ".json" file inside a report
// definition (a folder "definition" beside a "definition.pbir") or named as
// a page, visual or bookmark file, read (UTF-8, or UTF-16 after a
// byte-order mark), normalised under one profile and fingerprinted; every
// other file, of any size, fingerprinted by its lexically normalised text
// or, when it is no UTF-8 text within the cap, by its raw bytes. Links are
// never followed, only listed; problems of a single file stay with that
// file's document and never end the scan; only the folder itself (missing,
// not a folder, unlistable) fails it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/src/model/pbip_project/pbip_project.h"

namespace gridlark {

struct PbipScanConfig {
  // Folder names skipped at every depth below the root (exact, case-sensitive).
  std::vector<std::string> ignore_dirs;
  std::uint64_t max_file_bytes = 0;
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
// `normalize` runs on each document read as text (of an Other one only the
// hash of its result is kept).
// Example: scan_pbip_project("proj", default_pbip_scan_config(), pbip_text_normalizer(PbipProfile::Balanced)).
[[nodiscard]] std::expected<PbipProject, PbipScanError> scan_pbip_project(const std::filesystem::path& root,
                                                                          PbipScanConfig config,
                                                                          const PbipTextNormalizer& normalize);

// "File too large to read ({size} bytes > {cap} bytes cap).", the error of a
// document over the cap.
[[nodiscard]] std::string pbip_file_too_large_message(std::uint64_t size, std::uint64_t cap);

// The display form: the message alone.
[[nodiscard]] std::string pbip_scan_error_display(const PbipScanError& error);
// The debug form: PbipScanError { message: "..." }.
[[nodiscard]] std::string pbip_scan_error_debug(const PbipScanError& error);

}  // namespace gridlark
