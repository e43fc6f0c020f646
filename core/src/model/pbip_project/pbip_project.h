// A PBIP project folder as the list of its documents: what the scan of a
// folder fills and the project diff compares. Each document's text is the
// normalised form of the file, so that two versions differ only where their
// content does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/pbip_project/pbip_doc_type.h"

namespace gridlark {

struct PbipDocument {
  // Relative to the project folder, components joined with "/"; in a name,
  // bytes that are not UTF-8 are written \xHH and a backslash \\.
  std::string path;
  PbipDocType doc_type = PbipDocType::Other;
  std::string text;  // the normalised text; empty when the file could not be read, and for Other
  std::optional<std::string> error;
  std::optional<std::string> note;  // absent when reading or normalising failed, and for Other
  // XXH3-64 of `text`, 0 when that is empty. Other: of the file's lexically
  // normalised text when it is UTF-8 without NUL within the cap, else of
  // its bytes.
  std::uint64_t hash = 0;
};

struct PbipProject {
  std::vector<PbipDocument> documents;  // sorted by path bytes
  std::vector<std::string> skipped_links;  // the symbolic links not followed, as paths like documents', sorted
};

// What a report or model document's text becomes before it is compared:
// the normalised `text` with its `note`, or, when the text cannot be
// normalised, a fallback `text` with the `error`.
struct PbipDocumentText {
  std::string text;
  std::optional<std::string> note;
  std::optional<std::string> error;
};

// Normalises the UTF-8 text of one document of the given kind.
using PbipTextNormalizer = std::function<PbipDocumentText(PbipDocType doc_type, std::string_view text)>;

}  // namespace gridlark
