/*
 * Builds the row lists of an old and a new sheet with known changes, writes either list as a
 * workbook in memory, and reads the operations of a diff report back as text. Row ids tie the
 * steps together: a row's cells are computed from its id alone, so a moved row keeps its content
 * and an edit, stored by id, follows its row. Nothing is random, so the same arguments give the
 * same pair. Expected and reported operations are both sorted as text, so the two lists compare
 * directly.
 */
#include "core/src/testing/planted_workbooks.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark::testing {
namespace {

// The "A1:J" and "1:10" texts in the sheet XML are written out for ten columns and must change
// with this.
constexpr std::uint32_t kCols = 10;
constexpr std::size_t kBlock = 50;
// Ids of inserted rows start here. Old ids run from 1 to a 32-bit row count, so the two ranges
// can't meet and an id at or above this marks an inserted row.
constexpr std::uint64_t kFreshIds = std::uint64_t{1} << 40;

// The first column is the id itself, which makes every row distinct. The others are scattered
// between 0 and 10000.02: id 1 in column 1 gives 2654476264 % 1000003 = 468302, so 4683.02. No
// value is negative, which the edit in `planted_workbook` relies on.
double cell_number(std::uint64_t id, std::uint32_t col) {
  if (col == 0) return static_cast<double>(id);
  return static_cast<double>((id * 2654435761ULL + col * 40503ULL) % 1000003ULL) / 100.0;
}

std::string column_letter(std::uint32_t col) { return std::string(1, static_cast<char>('A' + col)); }

// The text of field `name` in one JSON line: a number or a string's content.
std::string field(std::string_view line, std::string_view name) {
  // The quotes and the colon are part of the search, so the line must have no space between name
  // and colon. A missing field gives an empty string.
  const std::string key = fmt::format("\"{}\":", name);
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::size_t begin = at + key.size();
  if (begin < line.size() && line[begin] == '"') {
    // The content runs to the next quote and is taken as it stands, with no escapes decoded.
    const std::size_t end = line.find('"', begin + 1);
    return std::string(line.substr(begin + 1, end - begin - 1));
  }
  std::size_t end = begin;
  while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  return std::string(line.substr(begin, end - begin));
}

}  // namespace

PlantedPair plant_changes(std::uint32_t rows, bool header_row) {
  // The hundredth edited row lies near 0.99 x rows + 61, past the end of a
  // shorter sheet.
  if (rows < 8192) throw std::invalid_argument("planted changes need at least 8192 rows");
  PlantedPair pair;
  pair.old_ids.resize(rows);
  for (std::uint32_t r = 0; r < rows; ++r) pair.old_ids[r] = r + 1;
  const std::size_t block = rows / 4;
  // True for the moved block and two rows on either side of it: 2046 to 2099 when `rows` is 8192.
  // Adding 2 on the left avoids an unsigned subtraction.
  auto in_block = [&](std::size_t r) { return r + 2 >= block && r < block + kBlock + 2; };

  std::set<std::size_t> deleted;
  for (std::size_t k = 0; k < 20; ++k) {
    std::size_t r = rows / 8 + k * (rows / 40) + 101;
    while (in_block(r)) ++r;
    deleted.insert(r);
  }
  for (std::uint32_t k = 0; k < 100; ++k) {
    std::size_t r = 61 + k * (rows / 100);
    // An edited row must stay clear of the block, of a deleted row and the place just before one,
    // and of rows already edited.
    while (in_block(r) || deleted.contains(r) || deleted.contains(r + 1) ||
           pair.edited.contains(pair.old_ids[r])) {
      ++r;
    }
    // Columns C to J in turn, so the first column keeps its id.
    pair.edited[pair.old_ids[r]] = 2 + k % 8;
  }

  std::vector<std::uint64_t> ids = pair.old_ids;
  const std::vector<std::uint64_t> moved(ids.begin() + static_cast<std::ptrdiff_t>(block),
                                         ids.begin() + static_cast<std::ptrdiff_t>(block + kBlock));
  std::vector<std::uint64_t> kept;
  for (std::size_t r = 0; r < ids.size(); ++r) {
    if ((r < block || r >= block + kBlock) && !deleted.contains(r)) kept.push_back(ids[r]);
  }
  // An index into `kept`, which by now lacks the block and the deleted rows.
  const std::size_t target = 3 * (rows / 4);
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(target), moved.begin(), moved.end());
  for (std::uint64_t k = 0; k < 20; ++k) {
    // Positions rise with k and count the rows inserted so far, so a later insertion never shifts
    // an earlier one.
    std::size_t at = rows / 16 + k * (rows / 25) + 7;
    while (at + 2 >= target && at <= target + kBlock + 2) ++at;
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), kFreshIds + k);
  }
  pair.new_ids = std::move(kept);

  const std::size_t top = header_row ? 1 : 0;
  // Insertions above the block push it down, so final places are looked up here instead of taken
  // from `target`. With 8192 rows, 18 of them land above 6144 and the block starts at 6162.
  std::unordered_map<std::uint64_t, std::size_t> new_index;
  for (std::size_t r = 0; r < pair.new_ids.size(); ++r) new_index[pair.new_ids[r]] = top + r;
  for (std::size_t r = 0; r < pair.new_ids.size(); ++r) {
    if (pair.new_ids[r] >= kFreshIds) pair.expected_ops.push_back(fmt::format("RowAdded {}", top + r));
  }
  // Removed rows are given by their old index, the other operations by their new one.
  for (const std::size_t r : deleted) pair.expected_ops.push_back(fmt::format("RowRemoved {}", top + r));
  pair.expected_ops.push_back(
      fmt::format("BlockMovedRows {}+{}->{}", top + block, kBlock, new_index.at(moved.front())));
  for (const auto& [id, col] : pair.edited) {
    // A1 rows count from 1, hence the + 1 that the index-based operations lack.
    pair.expected_ops.push_back(fmt::format("CellEdited {}{}", column_letter(col), new_index.at(id) + 1));
  }
  std::ranges::sort(pair.expected_ops);
  return pair;
}

// Rows keep their places, so the index serves both sides. The last edit is at 61 + 99 * (rows /
// 100), which must be below `rows`: 9961 for 10000.
PlantedPair plant_edits(std::uint32_t rows) {
  PlantedPair pair;
  pair.old_ids.resize(rows);
  for (std::uint32_t r = 0; r < rows; ++r) pair.old_ids[r] = r + 1;
  pair.new_ids = pair.old_ids;
  for (std::uint32_t k = 0; k < 100; ++k) {
    const std::size_t r = 61 + k * (rows / 100);
    pair.edited[pair.old_ids[r]] = 2 + k % 8;
    pair.expected_ops.push_back(fmt::format("CellEdited {}{}", column_letter(2 + k % 8), r + 1));
  }
  std::ranges::sort(pair.expected_ops);
  return pair;
}

std::string planted_workbook(const std::vector<std::uint64_t>& ids,
                             const std::map<std::uint64_t, std::uint32_t>& edited, bool header_row,
                             bool with_dimension) {
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  const std::size_t top = header_row ? 1 : 0;
  if (with_dimension) fmt::format_to(std::back_inserter(sheet), "<dimension ref=\"A1:J{}\"/>", top + ids.size());
  sheet += "<sheetData>";
  // Names are inline strings, so the package needs no shared string table.
  if (header_row) {
    sheet += "<row r=\"1\" spans=\"1:10\">";
    for (std::uint32_t col = 0; col < kCols; ++col) {
      const std::string name = col == 0 ? "Code" : fmt::format("Value {}", col);
      fmt::format_to(std::back_inserter(sheet), "<c r=\"{}1\" t=\"inlineStr\"><is><t>{}</t></is></c>",
                     column_letter(col), name);
    }
    sheet += "</row>";
  }
  for (std::size_t r = 0; r < ids.size(); ++r) {
    const auto edit = edited.find(ids[r]);
    const std::size_t number = top + r + 1;
    fmt::format_to(std::back_inserter(sheet), "<row r=\"{}\" spans=\"1:10\">", number);
    for (std::uint32_t col = 0; col < kCols; ++col) {
      double x = cell_number(ids[r], col);
      // As x is never negative, the result is at most -1 and differs from x even when x is 0.
      if (edit != edited.end() && edit->second == col) x = -x - 1;
      fmt::format_to(std::back_inserter(sheet), "<c r=\"{}{}\"><v>{}</v></c>", column_letter(col), number, x);
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";

  // Serves both as the "r" namespace and as the prefix of the relationship types. The reader gets
  // from the root relationships to the workbook, then through "rId1" to the sheet, so the ids and
  // targets below must agree.
  const std::string rels_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  ZipWriter writer;
  writer
      .add("[Content_Types].xml",
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")
      .add("_rels/.rels",
           fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                       "Target=\"xl/workbook.xml\"/></Relationships>",
                       rels_ns))
      .add("xl/workbook.xml",
           fmt::format("<workbook xmlns:r=\"{}\"><sheets><sheet name=\"Data\" sheetId=\"1\" "
                       "r:id=\"rId1\"/></sheets></workbook>",
                       rels_ns))
      .add("xl/_rels/workbook.xml.rels",
           fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}/worksheet\" "
                       "Target=\"worksheets/sheet1.xml\"/></Relationships>",
                       rels_ns))
      .add("xl/worksheets/sheet1.xml", std::move(sheet));
  return writer.finish();
}

std::vector<std::string> keyed_expected_ops(const PlantedPair& pair) {
  std::vector<std::string> ops = pair.expected_ops;
  // Erasing keeps the order of the rest, so the list stays sorted.
  std::erase_if(ops, [](const std::string& op) { return op.starts_with("BlockMovedRows"); });
  return ops;
}

std::vector<std::string> jsonl_op_summaries(std::string_view jsonl) {
  std::vector<std::string> ops;
  std::size_t begin = 0;
  while (begin < jsonl.size()) {
    std::size_t end = jsonl.find('\n', begin);
    // A last line without a newline is read too.
    if (end == std::string_view::npos) end = jsonl.size();
    const std::string_view line = jsonl.substr(begin, end - begin);
    begin = end + 1;
    const std::string kind = field(line, "kind");
    if (kind.empty() || kind == "Header") continue;
    if (kind == "RowAdded" || kind == "RowRemoved") {
      ops.push_back(fmt::format("{} {}", kind, field(line, "row_idx")));
    } else if (kind == "BlockMovedRows") {
      ops.push_back(fmt::format("{} {}+{}->{}", kind, field(line, "src_start_row"),
                                field(line, "row_count"), field(line, "dst_start_row")));
    } else if (kind == "CellEdited") {
      ops.push_back(fmt::format("{} {}", kind, field(line, "addr")));
    } else {
      // An unexpected kind stays in the list, so it shows up when compared with the expected
      // operations.
      ops.push_back(kind);
    }
  }
  // Text order, as in the expected lists: "RowAdded 1000" comes before "RowAdded 12".
  std::ranges::sort(ops);
  return ops;
}

}  // namespace gridlark::testing
