/*
 * Finds the charts of one worksheet by following relationships from the sheet to its drawings and
 * on to the chart parts, and appends one record per chart reference that resolves. Each drawing is
 * scanned for chart ids and names, the ids are looked up in the drawing's own relationships, and
 * each chart part is reduced to a type, a first reference and a hash. Those facts go through a
 * cache shared between calls, while the display name is worked out afresh for each reference. The
 * cache holds string ids, so a cache must stay with the pool that issued them.
 */
#include "core/src/readers/excel_open_xml/charts.h"

#include <unordered_set>

#include <xxhash.h>

#include "core/src/readers/excel_open_xml/relationships.h"
#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {
namespace {

struct ChartReference {
  std::string id;
  // Empty when no cNvPr name was seen since the previous chart; the caller then derives a name
  // from the part path.
  std::optional<std::string> name;
};

// A reader failure inside a drawing or chart part: no position is given.
PackageError unpositioned(const XmlReadError& error, std::string_view part) {
  return grid_error_to_package_error(GridParseError::xml_error(error.message), part);
}

// Returns references in document order. A chart takes the latest cNvPr name before it, because in
// a drawing the frame's properties precede the chart element they describe.
std::expected<std::vector<ChartReference>, XmlReadError> chart_references(std::string_view bytes) {
  std::vector<ChartReference> refs;
  std::optional<std::string> current_name;
  XmlPullReader reader(bytes);
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error());
    if (*event == XmlEvent::Eof) return refs;
    // Self-closing elements count too: cNvPr and chart carry what is needed in attributes and are
    // often written without a body.
    if (*event != XmlEvent::Start && *event != XmlEvent::Empty) continue;
    if (reader.local_name() == "cNvPr") {
      auto name = reader.attribute("name");
      if (!name) return std::unexpected(name.error());
      if (*name) current_name = std::move(**name);
    } else if (reader.local_name() == "chart") {
      auto id = reader.attribute("r:id");
      if (!id) return std::unexpected(id.error());
      if (*id) {
        refs.push_back({std::move(**id), std::move(current_name)});
        // Moving from an optional leaves it engaged, so without the reset the next unnamed chart
        // would get a moved-from string instead of no name.
        current_name.reset();
      }
    }
  }
}

// The result is a view into the argument, so it must not outlive that text. Text of nothing but
// spaces gives an empty view.
std::string_view trim_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Chart type and first reference of a chart part.
std::expected<std::pair<std::string, std::optional<std::string>>, XmlReadError> chart_facts(
    std::string_view bytes) {
  std::optional<std::string> type;
  std::optional<std::string> reference;
  XmlPullReader reader(bytes);
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error());
    if (*event == XmlEvent::Eof) break;
    if (*event != XmlEvent::Start && *event != XmlEvent::Empty) continue;
    const std::string_view local = reader.local_name();
    // A self-closing f has no text and is passed over, so a later f can still supply the
    // reference.
    if (*event == XmlEvent::Start && local == "f" && !reference) {
      const std::size_t begin = reader.position();
      std::size_t end = begin;
      const std::size_t depth = reader.depth();
      // Reads on until the depth falls below that of the f element. The position taken before the
      // closing event marks where the text ends, so the slice excludes the end tag.
      while (reader.depth() >= depth) {
        const std::size_t before = reader.position();
        auto inner = reader.next();
        if (!inner) return std::unexpected(inner.error());
        if (*inner == XmlEvent::End && reader.depth() < depth) end = before;
      }
      auto decoded = decode_entities(bytes.substr(begin, end - begin));
      if (!decoded) return std::unexpected(XmlReadError{reader.position(), decoded.error().message});
      const std::string_view trimmed = trim_ascii_space(*decoded);
      // A blank formula leaves the reference unset, and the search goes on to the next f.
      if (!trimmed.empty()) reference = std::string(trimmed);
      continue;
    }
    // The match is case-sensitive: chartSpace and chart do not fit, lineChart does. A part with
    // lineChart whose first f holds Data!$D$1 yields that pair.
    if (!type && local.size() >= 5 && local.ends_with("Chart")) type = std::string(local);
  }
  return std::pair{type.value_or("unknown"), std::move(reference)};
}

// Takes the file name without its extension: xl/charts/chart1.xml gives chart1.
std::string default_chart_name(std::string_view chart_path) {
  const std::size_t slash = chart_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? chart_path : chart_path.substr(slash + 1);
  if (name.ends_with(".xml")) name.remove_suffix(4);
  return std::string(name);
}

}  // namespace

// On an error, charts already appended by this call stay in the vector. The profile may be null,
// in which case no byte counts are added.
std::expected<void, PackageError> read_sheet_charts(ZipContainer& container, StringPool& pool,
                                                    const SheetChartSource& sheet,
                                                    ChartCache& cache,
                                                    std::vector<ChartObject>& charts,
                                                    OpenWorkbookProfile* profile) {
  const std::string sheet_rels = sheet_rels_path(sheet.worksheet_part);
  // Drawing targets: those of the sheet's own drawing elements, else every
  // drawing relationship of the sheet.
  auto targets = timed(profile, &OpenWorkbookProfile::sheet_rels_parse_ms,
                       [&]() -> std::expected<std::vector<std::string>, PackageError> {
    std::vector<std::string> list;
    if (!sheet.drawing_ids->empty()) {
      auto map = parse_relationships(sheet.rels_bytes);
      if (!map) return std::unexpected(grid_error_to_package_error(map.error(), sheet_rels));
      std::unordered_set<std::string_view> seen;
      for (const std::string& id : *sheet.drawing_ids) {
        // Two drawing elements with the same id would otherwise list that drawing's charts twice.
        if (!seen.insert(id).second) continue;
        if (auto it = map->find(id); it != map->end()) list.push_back(it->second);
      }
    }
    // Also reached when the sheet names drawing ids but none of them is in its relationships.
    if (list.empty()) {
      auto all = find_drawing_relationship(sheet.rels_bytes);
      if (!all) return std::unexpected(grid_error_to_package_error(all.error(), sheet_rels));
      list = std::move(*all);
    }
    return list;
  });
  if (!targets) return std::unexpected(targets.error());

  for (const std::string& target : *targets) {
    const std::string drawing_path = resolve_relationship_target(sheet.worksheet_part, target);
    auto drawing = timed(profile, &OpenWorkbookProfile::drawing_read_ms,
                         [&] { return read_optional_part(container, drawing_path); });
    if (!drawing) return std::unexpected(drawing.error());
    if (!*drawing) continue;
    if (profile) add_saturating(profile->drawing_xml_bytes, (*drawing)->size());
    auto refs = timed(profile, &OpenWorkbookProfile::drawing_parse_ms,
                      [&] { return chart_references(**drawing); });
    if (!refs) return std::unexpected(unpositioned(refs.error(), drawing_path));
    if (refs->empty()) continue;

    // Drawings keep their relationships under the same naming rule as sheets:
    // xl/drawings/drawing1.xml has xl/drawings/_rels/drawing1.xml.rels.
    const std::string drawing_rels = sheet_rels_path(drawing_path);
    auto rels = timed(profile, &OpenWorkbookProfile::drawing_rels_read_ms,
                      [&] { return read_optional_part(container, drawing_rels); });
    if (!rels) return std::unexpected(rels.error());
    if (!*rels) continue;
    if (profile) add_saturating(profile->drawing_rels_bytes, (*rels)->size());
    auto map = timed(profile, &OpenWorkbookProfile::drawing_rels_parse_ms,
                     [&] { return parse_relationships(**rels); });
    if (!map) return std::unexpected(grid_error_to_package_error(map.error(), drawing_rels));

    for (const ChartReference& ref : *refs) {
      auto it = map->find(ref.id);
      if (it == map->end()) continue;
      const std::string chart_path = resolve_relationship_target(drawing_path, it->second);
      auto chart = timed(profile, &OpenWorkbookProfile::chart_read_ms,
                         [&] { return read_optional_part(container, chart_path); });
      if (!chart) return std::unexpected(chart.error());
      if (!*chart) continue;
      if (profile) add_saturating(profile->chart_xml_bytes, (*chart)->size());
      // The part has been read and counted by now, even for a repeated path; a hit saves the
      // hashing and parsing.
      auto cached = cache.find(chart_path);
      if (cached == cache.end()) {
        // Hashes the raw bytes, so an edit that leaves type and reference alone still changes the
        // hash.
        const XXH128_hash_t h = XXH3_128bits((*chart)->data(), (*chart)->size());
        auto facts = timed(profile, &OpenWorkbookProfile::chart_parse_ms,
                           [&] { return chart_facts(**chart); });
        if (!facts) return std::unexpected(unpositioned(facts.error(), chart_path));
        ChartContent content;
        content.content_hash = make_u128(h.high64, h.low64);
        content.chart_type = pool.intern(facts->first);
        if (facts->second) content.first_ref = pool.intern(*facts->second);
        cached = cache.emplace(chart_path, content).first;
      }
      // The name stays out of the cache because two references to one part may carry different
      // names. An empty name attribute is kept as it is; only an absent one falls back to the
      // path.
      const StringId name = pool.intern(ref.name ? *ref.name : default_chart_name(chart_path));
      charts.push_back(ChartObject{sheet.sheet_name, sheet.sheet_id, name,
                                   cached->second.chart_type, cached->second.first_ref,
                                   cached->second.content_hash});
    }
  }
  return {};
}

}  // namespace gridlark
