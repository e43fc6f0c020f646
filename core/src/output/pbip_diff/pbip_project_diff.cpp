/*
 * Compares two projects and lists the documents that were added, removed or modified, along with
 * the entities that differ inside them. Documents are paired by path; each differing pair is
 * stored in the result with both sides, and then the two sides' entity maps are merged. An entity
 * diff holds ranges and the index of its document instead of text. The content functions at the
 * end resolve those against the stored sides, so the documents in a result must keep their order
 * and texts.
 */
#include "core/src/output/pbip_diff/pbip_project_diff.h"

#include <map>
#include <set>

namespace gridlark {
namespace {

// At least one document must be present. Other gives way to the more specific type of the two, but
// a Report paired with a Model becomes Other, which yields no entities.
PbipDocType pair_doc_type(const PbipDocument* old_doc, const PbipDocument* new_doc) {
  if (old_doc == nullptr) return new_doc->doc_type;
  if (new_doc == nullptr || old_doc->doc_type == new_doc->doc_type) return old_doc->doc_type;
  if (old_doc->doc_type == PbipDocType::Other) return new_doc->doc_type;
  if (new_doc->doc_type == PbipDocType::Other) return old_doc->doc_type;
  return PbipDocType::Other;
}

std::optional<std::string> artifact_of(PbipDocType type) {
  switch (type) {
    case PbipDocType::Report:
      return "Report";
    case PbipDocType::Model:
      return "Model";
    case PbipDocType::Other:
      break;
  }
  return std::nullopt;
}

// The item store starts empty; entities_of fills it when the side has report objects.
std::optional<PbipDocumentSide> side_of(const PbipDocument* doc) {
  if (doc == nullptr) return std::nullopt;
  return PbipDocumentSide{doc->text, doc->error, doc->note, doc->hash, doc->doc_type, {}};
}

// The side's entities; their report contents move into the side's store. A
// side whose own type is Other has none, whatever the pair's type.
PbipEntities entities_of(PbipDocType doc_type, std::string_view path, std::optional<PbipDocumentSide>& side) {
  if (!side || side->doc_type == PbipDocType::Other) return {};
  PbipEntities entities = extract_pbip_entities(doc_type, path, PbipSideText{side->text, side->error.has_value()});
  // The ranges are offsets, not pointers, so they stay valid when the store moves, but from here
  // on they must be resolved against the side's store.
  side->items = std::move(entities.items);
  return entities;
}

// The document must already be in the result at the given index. With old entities A and B and new
// ones B and C, the walk reports A as removed, compares the two B by hash and reports C as added.
void diff_entities(PbipDiffResult& result, std::size_t document, const PbipEntities& old_entities,
                   const PbipEntities& new_entities) {
  // This reference stays valid through the loop because only result.entities grows here.
  const std::string& path = result.documents[document].path;
  auto old_it = old_entities.by_id.begin();
  auto new_it = new_entities.by_id.begin();
  // Both maps are ordered by (kind, label): one merge walk gives the union in order.
  while (old_it != old_entities.by_id.end() || new_it != new_entities.by_id.end()) {
    const PbipEntity* old_entity = nullptr;
    const PbipEntity* new_entity = nullptr;
    if (new_it == new_entities.by_id.end() ||
        (old_it != old_entities.by_id.end() && old_it->first < new_it->first)) {
      old_entity = &(old_it++)->second;
    } else if (old_it == old_entities.by_id.end() || new_it->first < old_it->first) {
      new_entity = &(new_it++)->second;
    } else {
      old_entity = &(old_it++)->second;
      new_entity = &(new_it++)->second;
      // Only the content hash decides. An entity that merely moved, say from /pages/0 to /pages/1,
      // has a new key but the same content and is not reported.
      if (old_entity->hash == new_entity->hash) continue;
    }
    const PbipEntity& either = new_entity != nullptr ? *new_entity : *old_entity;
    PbipEntityDiff diff{.label = either.label, .doc_path = path, .document = document};
    // The new location wins when there is one; a removed entity keeps its old key.
    diff.key = new_entity != nullptr && new_entity->key ? new_entity->key : (old_entity ? old_entity->key : std::nullopt);
    if (old_entity != nullptr) diff.old_content = old_entity->content;
    if (new_entity != nullptr) diff.new_content = new_entity->content;
    diff.change = old_entity == nullptr   ? PbipChangeKind::Added
                  : new_entity == nullptr ? PbipChangeKind::Removed
                                          : PbipChangeKind::Modified;
    diff.kind = either.kind;
    result.entities.push_back(std::move(diff));
  }
}

// An absent side or range gives an empty view, as for the old content of an added entity.
// Otherwise the view points into the side and lives no longer than it does.
std::string_view content_of(const std::optional<PbipDocumentSide>& side, const std::optional<PbipContentRange>& range) {
  if (!side || !range) return {};
  return pbip_content(*range, side->text, side->items);
}

}  // namespace

std::string_view pbip_change_kind_name(PbipChangeKind change) {
  switch (change) {
    case PbipChangeKind::Added:
      return "added";
    case PbipChangeKind::Removed:
      return "removed";
    case PbipChangeKind::Modified:
      return "modified";
    case PbipChangeKind::Unchanged:
      return "unchanged";
  }
  return "unchanged";
}

PbipDiffResult diff_pbip_projects(const PbipProject& old_project, const PbipProject& new_project) {
  // Scans sort their documents by path, but the projects may come from
  // elsewhere: index both by path.
  std::map<std::string_view, const PbipDocument*> old_docs;
  std::map<std::string_view, const PbipDocument*> new_docs;
  // emplace keeps the first document when a path occurs twice. The map keys are views of the
  // documents' own paths.
  for (const PbipDocument& doc : old_project.documents) old_docs.emplace(doc.path, &doc);
  for (const PbipDocument& doc : new_project.documents) new_docs.emplace(doc.path, &doc);
  std::set<std::string_view> paths;
  for (const auto& [path, doc] : old_docs) paths.insert(path);
  for (const auto& [path, doc] : new_docs) paths.insert(path);

  PbipDiffResult result;
  // The set is sorted, so the result lists its documents in path order whatever order the projects
  // had.
  for (const std::string_view path : paths) {
    const auto old_found = old_docs.find(path);
    const auto new_found = new_docs.find(path);
    const PbipDocument* old_doc = old_found == old_docs.end() ? nullptr : old_found->second;
    const PbipDocument* new_doc = new_found == new_docs.end() ? nullptr : new_found->second;
    PbipChangeKind change = PbipChangeKind::Modified;
    if (old_doc == nullptr) {
      change = PbipChangeKind::Added;
    } else if (new_doc == nullptr) {
      change = PbipChangeKind::Removed;
    } else if (old_doc->hash == new_doc->hash && old_doc->error == new_doc->error) {
      // An equal hash with an equal error leaves the document out of the result, so no entry made
      // here is marked Unchanged.
      continue;
    }
    const PbipDocType doc_type = pair_doc_type(old_doc, new_doc);
    PbipDocumentDiff document{.path = std::string(path),
                              .artifact = artifact_of(doc_type),
                              .old_side = side_of(old_doc),
                              .new_side = side_of(new_doc),
                              .doc_type = doc_type,
                              .change = change};
    // Must run before the document is moved into the result, since it writes the item stores into
    // the two sides.
    const PbipEntities old_entities = entities_of(doc_type, path, document.old_side);
    const PbipEntities new_entities = entities_of(doc_type, path, document.new_side);
    // Stored first because diff_entities looks up the path by index.
    result.documents.push_back(std::move(document));
    diff_entities(result, result.documents.size() - 1, old_entities, new_entities);
  }
  return result;
}

// The entity must come from this same result, as its index is used without a check. The view is
// valid while the result's documents live.
std::string_view pbip_old_content(const PbipDiffResult& result, const PbipEntityDiff& entity) {
  return content_of(result.documents[entity.document].old_side, entity.old_content);
}

std::string_view pbip_new_content(const PbipDiffResult& result, const PbipEntityDiff& entity) {
  return content_of(result.documents[entity.document].new_side, entity.new_content);
}

}  // namespace gridlark
