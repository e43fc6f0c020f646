#include "core/src/output/pbip_diff/pbip_entities.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/src/model/common/utf8.h"
#include "core/src/model/pbip_project/pbip_hash.h"
#include "core/src/model/pbip_project/pbip_paths.h"
#include "core/src/output/pbip_normalize/pbir_json.h"

namespace gridlark {
namespace {

using Json = nlohmann::json;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// ---- report documents ----

struct ReportMember {
  std::string_view name;
  PbipEntityKind kind;
  std::array<std::string_view, 3> label_members;  // tried in order; empty ends the list
  std::string_view default_label;
};

constexpr ReportMember kListMembers[] = {
    {"pages", PbipEntityKind::Page, {"displayName", "name", ""}, "page"},
    {"visuals", PbipEntityKind::Visual, {"title", "name", "id"}, "visual"},
    {"bookmarks", PbipEntityKind::Bookmark, {"displayName", "name", ""}, "bookmark"},
};

std::string item_label(const Json& item, const ReportMember& member) {
  if (item.is_object()) {
    for (std::string_view name : member.label_members) {
      if (name.empty()) break;
      const auto found = item.find(name);
      if (found != item.end() && found->is_string()) return found->get<std::string>();
    }
  }
  return std::string(member.default_label);
}

void add_json_entity(PbipEntities& out, PbipEntityKind kind, std::string label, std::string key, const Json& item) {
  PbipEntityId id{kind, std::move(label)};
  if (out.by_id.contains(id)) return;
  const std::size_t offset = out.items.size();
  append_canonical_json(out.items, item);
  out.items.push_back('\n');
  const PbipContentRange range{PbipContentSource::Items, offset, out.items.size() - offset};
  const std::uint64_t hash = pbip_text_hash(pbip_content(range, {}, out.items));
  out.by_id.emplace(id, PbipEntity{kind, id.second, std::move(key), range, hash});
}

void read_report(PbipEntities& out, std::string_view text) {
  std::expected<Json, std::string> value = parse_pbir_json(text);
  if (!value || !value->is_object()) return;
  const auto add_list = [&](const ReportMember& member) {
    const auto found = value->find(member.name);
    if (found == value->end() || !found->is_array()) return;
    std::size_t index = 0;
    for (const Json& item : *found) {
      add_json_entity(out, member.kind, item_label(item, member), fmt::format("/{}/{}", member.name, index), item);
      ++index;
    }
  };
  add_list(kListMembers[0]);
  add_list(kListMembers[1]);
  if (const auto theme = value->find("theme"); theme != value->end()) {
    const auto name = theme->is_object() ? theme->find("name") : theme->end();
    std::string label = theme->is_object() && name != theme->end() && name->is_string() ? name->get<std::string>()
                                                                                         : std::string("theme");
    add_json_entity(out, PbipEntityKind::Theme, std::move(label), "/theme", *theme);
  }
  add_list(kListMembers[2]);
}

// A file that holds one page, visual or bookmark is that object as a whole.
void read_report_object(PbipEntities& out, std::string_view text, std::string_view path, PbirObjectFile object) {
  std::expected<Json, std::string> value = parse_pbir_json(text);
  if (!value) return;
  PbipEntityKind kind = PbipEntityKind::Page;
  switch (object.kind) {
    case PbirObjectKind::Page:
      break;
    case PbirObjectKind::Visual:
      kind = PbipEntityKind::Visual;
      break;
    case PbirObjectKind::Bookmark:
      kind = PbipEntityKind::Bookmark;
      break;
  }
  add_json_entity(out, kind, std::string(object.name), std::string(path), *value);
}

// ---- model documents ----

struct Line {
  std::size_t begin = 0;   // offset of the line's first byte
  std::size_t indent = 0;  // bytes of leading whitespace
  std::string_view head;   // the line without its leading whitespace
  bool blank = true;
};

// The lines from `begin` on; offsets are into the whole text.
std::vector<Line> split_lines(std::string_view text, std::size_t begin) {
  std::vector<Line> lines;
  for (;;) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    std::string_view line = text.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t indent = 0;
    while (indent < line.size() && is_space(line[indent])) ++indent;
    lines.push_back(Line{begin, indent, line.substr(indent), indent == line.size()});
    if (end == text.size()) break;
    begin = end + 1;
  }
  return lines;
}

// For each non-blank line, the index of the first later non-blank line that
// is not indented deeper (lines.size() when the block runs to the end). One
// pass from the end with a stack of candidates: linear however deep the
// blocks nest.
std::vector<std::size_t> block_ends(const std::vector<Line>& lines) {
  std::vector<std::size_t> ends(lines.size(), lines.size());
  std::vector<std::size_t> candidates;
  for (std::size_t index = lines.size(); index-- > 0;) {
    if (lines[index].blank) continue;
    while (!candidates.empty() && lines[candidates.back()].indent > lines[index].indent) candidates.pop_back();
    if (!candidates.empty()) ends[index] = candidates.back();
    candidates.push_back(index);
  }
  return ends;
}

// The name after `prefix` when `head` starts with it and the name is not empty.
std::optional<std::string_view> name_after(std::string_view head, std::string_view prefix) {
  if (!head.starts_with(prefix)) return std::nullopt;
  const std::string_view name = trim(head.substr(prefix.size()));
  if (name.empty()) return std::nullopt;
  return name;
}

// A measure's or column's name: the text before the first "=" outside single
// quotes ('it''s' toggles twice), so an expression on the first line, or one
// moved to the lines below, leaves the identity alone.
std::optional<std::string_view> object_name(std::string_view rest) {
  bool quoted = false;
  std::size_t end = 0;
  while (end < rest.size() && (quoted || rest[end] != '=')) {
    if (rest[end] == '\'') quoted = !quoted;
    ++end;
  }
  const std::string_view name = trim(rest.substr(0, end));
  if (name.empty()) return std::nullopt;
  return name;
}

void read_model(PbipEntities& out, std::string_view text) {
  // A UTF-8 byte-order mark (an editor's re-save) is no part of the first
  // line's keyword nor of the first object's content.
  const std::vector<Line> lines = split_lines(text, utf8_bom_size(text));
  const std::vector<std::size_t> ends = block_ends(lines);
  struct TableContext {
    std::string_view name;
    std::size_t indent;
  };
  std::optional<TableContext> table;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Line& line = lines[index];
    if (line.blank) continue;
    if (table && line.indent <= table->indent && !line.head.starts_with("table ")) table.reset();
    PbipEntityKind kind = PbipEntityKind::Other;
    std::string label;
    std::string key;
    const auto qualified = [&](std::string_view name) {
      return table ? fmt::format("{}.{}", table->name, name) : std::string(name);
    };
    if (const auto name = name_after(line.head, "table ")) {
      kind = PbipEntityKind::Table;
      label = std::string(*name);
      key = fmt::format("table:{}", *name);
      table = TableContext{*name, line.indent};
    } else if (const auto measure = name_after(line.head, "measure ").and_then(object_name)) {
      kind = PbipEntityKind::Measure;
      label = qualified(*measure);
      key = fmt::format("measure:{}", label);
    } else if (const auto column = name_after(line.head, "column ").and_then(object_name)) {
      kind = PbipEntityKind::Column;
      label = qualified(*column);
      key = fmt::format("column:{}", label);
    } else if (const auto relationship = name_after(line.head, "relationship ")) {
      kind = PbipEntityKind::Relationship;
      label = std::string(*relationship);
      key = fmt::format("relationship:{}", label);
    } else {
      continue;
    }
    PbipEntityId id{kind, std::move(label)};
    if (out.by_id.contains(id)) continue;
    // The "///" description lines right above an object, at its indentation,
    // are the first lines of its block.
    std::size_t first = index;
    while (first > 0 && !lines[first - 1].blank && lines[first - 1].indent == line.indent &&
           lines[first - 1].head.starts_with("///")) {
      --first;
    }
    const std::size_t begin = lines[first].begin;
    const std::size_t end = ends[index] == lines.size() ? text.size() : lines[ends[index]].begin;
    const PbipContentRange range{PbipContentSource::Text, begin, end - begin};
    const std::uint64_t hash = pbip_text_hash(pbip_content(range, text, {}));
    out.by_id.emplace(id, PbipEntity{kind, id.second, std::move(key), range, hash});
  }
}

}  // namespace

std::string_view pbip_entity_kind_debug(PbipEntityKind kind) {
  static constexpr std::array<std::string_view, 11> kNames = {
      "Report", "Page", "Visual", "Theme", "Bookmark", "Model", "Table", "Column", "Measure", "Relationship", "Other"};
  return kNames[static_cast<std::size_t>(kind)];
}

PbipEntities extract_pbip_entities(PbipDocType doc_type, std::string_view path, std::optional<PbipSideText> side) {
  PbipEntities out;
  if (!side || side->has_error || trim(side->text).empty()) return out;
  switch (doc_type) {
    case PbipDocType::Report:
      if (const std::optional<PbirObjectFile> object = pbir_object_file(path)) {
        read_report_object(out, side->text, path, *object);
      } else {
        read_report(out, side->text);
      }
      break;
    case PbipDocType::Model:
      if (tmdl_holds_model_objects(path)) read_model(out, side->text);
      break;
    case PbipDocType::Other:
      break;
  }
  return out;
}

}  // namespace gridlark
