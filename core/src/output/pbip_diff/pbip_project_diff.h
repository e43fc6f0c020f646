// Two scanned PBIP projects compared document by document (paired by path)
// and, inside each changed document, entity by entity. Unchanged documents
// cost one comparison of hash and error and are left out; the result holds
// the two sides of every changed document, and its entity diffs name their
// contents as ranges of those sides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/pbip_project/pbip_doc_type.h"
#include "core/src/model/pbip_project/pbip_project.h"
#include "core/src/output/pbip_diff/pbip_entities.h"

namespace gridlark {

enum class PbipChangeKind : std::uint8_t { Added = 0, Removed = 1, Modified = 2, Unchanged = 3 };

// "added", "removed", "modified", "unchanged".
[[nodiscard]] std::string_view pbip_change_kind_name(PbipChangeKind change);

struct PbipDocumentSide {
  std::string text;  // the normalised text
  std::optional<std::string> error;
  std::optional<std::string> note;
  std::uint64_t hash = 0;
  PbipDocType doc_type = PbipDocType::Other;
  std::string items;  // canonical JSON of the side's report entities
};

struct PbipDocumentDiff {
  std::string path;
  std::optional<std::string> artifact;  // "Report", "Model", absent for Other
  std::optional<PbipDocumentSide> old_side;  // absent when added
  std::optional<PbipDocumentSide> new_side;  // absent when removed
  PbipDocType doc_type = PbipDocType::Other;
  PbipChangeKind change = PbipChangeKind::Modified;
};

struct PbipEntityDiff {
  std::string label;
  std::string doc_path;
  std::size_t document = 0;  // index of the holding document in `documents`
  std::optional<std::string> key;
  std::optional<PbipContentRange> old_content;  // into the document's old side; absent when added
  std::optional<PbipContentRange> new_content;  // into the document's new side; absent when removed
  PbipChangeKind change = PbipChangeKind::Modified;
  PbipEntityKind kind = PbipEntityKind::Other;
};

struct PbipDiffResult {
  std::vector<PbipDocumentDiff> documents;  // by path bytes
  std::vector<PbipEntityDiff> entities;     // grouped by document, in document order
};

// Never fails; the projects are only read.
[[nodiscard]] PbipDiffResult diff_pbip_projects(const PbipProject& old_project, const PbipProject& new_project);

// The old and the new content of an entity diff (empty when that side has none).
[[nodiscard]] std::string_view pbip_old_content(const PbipDiffResult& result, const PbipEntityDiff& entity);
[[nodiscard]] std::string_view pbip_new_content(const PbipDiffResult& result, const PbipEntityDiff& entity);

}  // namespace gridlark
