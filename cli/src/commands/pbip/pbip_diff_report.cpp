/*
 * Turns a finished project diff into one report string. The result is first folded into tallies;
 * the chosen writer then appends its sections, taking counts from the tallies and document lines
 * from the result. Both writers pass folder paths, link paths, document paths and error texts
 * through one escaping helper, while kind, type and profile names go in as they are. Ordered maps
 * fix the order of the roll-ups, and documents keep the order of the result. The exit code is
 * worked out apart from the report, from document errors alone.
 */
#include "cli/src/commands/pbip/pbip_diff_report.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/src/output/control_escape.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

struct ChangeCounts {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t modified = 0;

  void add(PbipChangeKind change) {
    const auto bump = [](std::uint64_t& counter) {
      // A full counter stays at its maximum instead of wrapping round to 0.
      if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
    };
    switch (change) {
      case PbipChangeKind::Added:
        bump(added);
        break;
      case PbipChangeKind::Removed:
        bump(removed);
        break;
      case PbipChangeKind::Modified:
        bump(modified);
        break;
      case PbipChangeKind::Unchanged:
        break;
    }
  }
};

// Keyed by the lower-case kind name, so the maps list kinds alphabetically.
using KindRollup = std::map<std::string, ChangeCounts>;

struct Tallies {
  std::map<std::string_view, std::uint64_t> documents;  // by change name
  KindRollup entities;
  // The keys are views that own no text, so the text behind each entity's doc_path must outlive
  // the tallies.
  std::map<std::string_view, KindRollup> per_document;  // by document path

  std::uint64_t documents_of(PbipChangeKind change) const {
    // The map holds only change names that were counted, so a missing one means 0. Lookup with
    // find keeps the method const, which operator[] would not allow.
    const auto found = documents.find(pbip_change_kind_name(change));
    return found == documents.end() ? 0 : found->second;
  }
};

std::string lower_kind_name(PbipEntityKind kind) {
  return ascii_lower(pbip_entity_kind_debug(kind));
}

Tallies count(const PbipDiffResult& result, bool docs_only) {
  Tallies tallies;
  for (const PbipDocumentDiff& document : result.documents) ++tallies.documents[pbip_change_kind_name(document.change)];
  // Leaves both entity maps empty. The writers print entity sections only for filled maps, so they
  // need no check of docs_only themselves.
  if (docs_only) return tallies;
  for (const PbipEntityDiff& entity : result.entities) {
    const std::string kind = lower_kind_name(entity.kind);
    // The kind's entry is created before the change is looked at, so a kind seen only with
    // unchanged entities would still be listed, as +0 -0 ~0.
    tallies.entities[kind].add(entity.change);
    tallies.per_document[entity.doc_path][kind].add(entity.change);
  }
  return tallies;
}

// A folder text on one terminal line: valid UTF-8, controls escaped, and in
// Markdown no backtick.
std::string shown(std::string_view text, bool markdown) {
  // Invalid bytes are replaced first, so that the escaping works on valid UTF-8.
  std::string out = escape_controls(utf8_lossy(text));
  if (markdown) {
    // Replacing byte by byte is enough: in UTF-8 each byte of a multi-byte character is 0x80 or
    // above, so none can equal a backtick.
    for (char& c : out) c = c == '`' ? '\'' : c;
  }
  return out;
}

// Each skipped link under its folder as typed: old ones first, then new.
std::vector<std::string> skipped_links(const PbipReportOptions& options) {
  std::vector<std::string> paths;
  const auto add = [&paths](std::string_view folder, std::span<const std::string> links) {
    for (const std::string& link : links) {
      // A folder typed as "old" or as "old/" gives the same "old/a" for the link "a", without a
      // doubled slash.
      paths.push_back(folder.ends_with('/') ? fmt::format("{}{}", folder, link) : fmt::format("{}/{}", folder, link));
    }
  };
  add(options.old_path, options.old_skipped_links);
  add(options.new_path, options.new_skipped_links);
  return paths;
}

// Plain text puts the entity roll-up before the documents and gives no entity counts per document;
// the Markdown writer does both the other way.
void write_text(std::string& out, const PbipDiffResult& result, const PbipReportOptions& options,
                const Tallies& tallies) {
  out += fmt::format("PBIP Diff\nOld: {}\nNew: {}\nProfile: {}\n", shown(options.old_path, false),
                     shown(options.new_path, false), pbip_profile_name(options.profile));
  out += fmt::format("Docs: added={} removed={} modified={}\n", tallies.documents_of(PbipChangeKind::Added),
                     tallies.documents_of(PbipChangeKind::Removed), tallies.documents_of(PbipChangeKind::Modified));
  for (const std::string& link : skipped_links(options)) {
    out += fmt::format("Warning: skipped symbolic link: {}\n", shown(link, false));
  }
  if (!tallies.entities.empty()) {
    out += "\nEntity rollup:\n";
    for (const auto& [kind, counts] : tallies.entities) {
      out += fmt::format("  - {}: +{} -{} ~{}\n", kind, counts.added, counts.removed, counts.modified);
    }
  }
  out += "\nChanged documents:\n";
  for (const PbipDocumentDiff& document : result.documents) {
    out += fmt::format("- {} ({}, {})\n", shown(document.path, false), pbip_doc_type_name(document.doc_type),
                       pbip_change_kind_name(document.change));
    // The sides are tested separately, so a document that failed on both gets two error lines. A
    // side may be absent, hence the check before its error is read.
    if (document.old_side && document.old_side->error) {
      out += fmt::format("  Old error: {}\n", shown(*document.old_side->error, false));
    }
    if (document.new_side && document.new_side->error) {
      out += fmt::format("  New error: {}\n", shown(*document.new_side->error, false));
    }
  }
}

void write_markdown(std::string& out, const PbipDiffResult& result, const PbipReportOptions& options,
                    const Tallies& tallies) {
  out += fmt::format("# PBIP Diff\n\n- Old: `{}`\n- New: `{}`\n- Profile: `{}`\n\n", shown(options.old_path, true),
                     shown(options.new_path, true), pbip_profile_name(options.profile));
  out += fmt::format("## Document changes (added/removed/modified)\n\n- added: {}\n- removed: {}\n- modified: {}\n",
                     tallies.documents_of(PbipChangeKind::Added), tallies.documents_of(PbipChangeKind::Removed),
                     tallies.documents_of(PbipChangeKind::Modified));
  // The heading depends on the links, so a scan that skipped none leaves no empty section.
  if (const std::vector<std::string> links = skipped_links(options); !links.empty()) {
    out += "\n## Warnings\n\n";
    for (const std::string& link : links) out += fmt::format("- skipped symbolic link: `{}`\n", shown(link, true));
  }
  out += "\n## Changed documents\n\n";
  for (const PbipDocumentDiff& document : result.documents) {
    out += fmt::format("- `{}` ({}, {})\n", shown(document.path, true), pbip_doc_type_name(document.doc_type),
                       pbip_change_kind_name(document.change));
    // The two leading spaces keep this line, like the other detail lines below, inside the
    // document's list item.
    if (document.old_side && document.old_side->error) {
      out += fmt::format("  Old error: `{}`\n", shown(*document.old_side->error, true));
    }
    if (document.new_side && document.new_side->error) {
      out += fmt::format("  New error: `{}`\n", shown(*document.new_side->error, true));
    }
    // Entities are matched to their document by equal path text. A document without counted
    // entities gets no line here, and an entity whose path matches no listed document shows only
    // in the roll-up at the end.
    if (const auto kinds = tallies.per_document.find(document.path); kinds != tallies.per_document.end()) {
      std::string items;
      for (const auto& [kind, counts] : kinds->second) {
        // The separator goes before every item but the first, so two kinds give "a: +1 -0 ~0; b:
        // +0 -0 ~2" with nothing trailing.
        if (!items.empty()) items += "; ";
        items += fmt::format("{}: +{} -{} ~{}", kind, counts.added, counts.removed, counts.modified);
      }
      out += fmt::format("  Entities: {}\n", items);
    }
  }
  if (!tallies.entities.empty()) {
    out += "\n## Entity rollup\n\n";
    for (const auto& [kind, counts] : tallies.entities) {
      out += fmt::format("- {}: +{} -{} ~{}\n", kind, counts.added, counts.removed, counts.modified);
    }
  }
}

}  // namespace

std::string pbip_diff_report(const PbipDiffResult& result, const PbipReportOptions& options) {
  // Counting comes before either writer runs, so both formats report the same numbers.
  const Tallies tallies = count(result, options.docs_only);
  std::string out;
  if (options.markdown) {
    write_markdown(out, result, options, tallies);
  } else {
    write_text(out, result, options, tallies);
  }
  return out;
}

int pbip_diff_exit_code(const PbipDiffResult& result) {
  // The first error on either side decides. Changes alone do not count: a diff with ten modified
  // documents and no error still returns 0.
  for (const PbipDocumentDiff& document : result.documents) {
    if ((document.old_side && document.old_side->error) || (document.new_side && document.new_side->error)) return 1;
  }
  return 0;
}

}  // namespace gridlark
