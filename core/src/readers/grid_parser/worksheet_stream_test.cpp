// A streamed scan must be indistinguishable from a scan of the whole part:
// same grid, drawings, interned texts in the same order, and the same error
// at the same position, whatever the piece size (one byte makes every
// construct straddle a piece boundary).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::ZipEntry;
using testing::ZipWriter;

std::string sheet(std::string_view rows, std::string_view root = "worksheet",
                  std::string_view prefix = "") {
  return fmt::format(
      "<?xml version=\"1.0\"?>\n<{p}{r} xmlns{c}{q}=\"m\" xmlns:r=\"rel\">\n<{p}dimension "
      "ref=\"A1:C3\"/><{p}sheetData>{rows}</{p}sheetData><drawing r:id=\"rId7\"/></{p}{r}>",
      fmt::arg("p", prefix), fmt::arg("r", root), fmt::arg("c", prefix.empty() ? "" : ":"),
      fmt::arg("q", prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1)),
      fmt::arg("rows", rows));
}

const std::string kLongText(3000, 'w');

struct Case {
  const char* name;
  std::string xml;
};

std::vector<Case> cases() {
  return {
      {"values of every kind",
       sheet("<row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>"
             "<c r=\"C1\" t=\"b\"><v>1</v></c></row>\n<row r=\"2\"><c r=\"A2\" t=\"e\"><v>#N/A</v>"
             "</c><c r=\"B2\" t=\"inlineStr\"><is><r><t>rich</t></r><r><t xml:space=\"preserve\"> "
             "text &amp; more</t></r></is></c><c r=\"C2\" t=\"str\"><f>A1&amp;\"x\"</f><v>1.5x</v>"
             "</c></row><row r=\"3\"><c r=\"A3\"><f>SUM(A1:A2)</f><v>3</v></c><c r=\"B3\" "
             "t=\"inlineStr\"><is><t>" + kLongText + "</t></is></c><c r=\"C3\"/></row>")},
      {"comments, instructions and CDATA",
       sheet("<!-- a comment with <c r=\"Z9\"><v>9</v></c> inside --><?pi data?><row r=\"1\">"
             "<c r=\"A1\"><v><![CDATA[4]]></v></c><c r=\"B1\"><f><![CDATA[A1<2]]></f></c></row>")},
      {"prefixed sheet", sheet("<x:row r=\"1\"><x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c></x:row>",
                               "worksheet", "x:")},
      {"no markup after the root", "<worksheet><sheetData/></worksheet>   trailing text   "},
      {"long text without markup", "<worksheet><sheetData/></worksheet>" + kLongText},
      {"unterminated comment at the end", sheet("<row r=\"1\"/>") + "<!-- never closed"},
      {"malformed tag", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A2\" =x></c></row>")},
      {"cell missing address", sheet("<row r=\"1\"><c t=\"s\"><v>1</v></c></row>")},
      {"invalid address after a formula",
       sheet("<row r=\"1\"><c r=\"A1\"><f>NEW()</f><v>1</v></c><c r=\"$A$2\"><v>1</v></c></row>")},
      {"shared string out of bounds late",
       sheet("<row r=\"1\"><c r=\"A1\"><f>F1()</f></c><c r=\"B1\" t=\"s\"><v>99</v></c></row>")},
      {"end of part inside a cell", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>X()</f>"},
      {"invalid UTF-8 in a formula on line 3",
       sheet("<row r=\"1\"><c r=\"A1\"><f>\xff</f></c></row>")},
      {"bad entity in an inline string",
       sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&bogus;</t></is></c></row>")},
  };
}

struct Outcome {
  std::string result;               // cells, drawings, or the error
  std::vector<std::string> texts;   // the pool in id order
};

std::vector<std::string> pool_texts(const StringPool& pool) {
  return {pool.texts().begin(), pool.texts().end()};
}

std::string describe(const ParsedWorksheet& sheet, const StringPool& pool) {
  std::string out = fmt::format("{}x{} {}:", sheet.grid.nrows(), sheet.grid.ncols(),
                                sheet.grid.is_dense() ? "dense" : "sparse");
  sheet.grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    out += fmt::format(" ({},{})", row, col);
    if (auto v = cell.value()) {
      out += fmt::format("{}=", value_kind_name(v->kind));
      if (v->kind == ValueKind::Number) out += fmt::format("{}", v->number);
      if (v->kind == ValueKind::Text || v->kind == ValueKind::Error) out += pool.resolve(v->id);
      if (v->kind == ValueKind::Bool) out += v->boolean ? "1" : "0";
    }
    if (auto f = cell.formula()) out += fmt::format(" f#{}", *f);
  });
  for (const std::string& id : sheet.drawing_ids) out += " drawing " + id;
  return out;
}

std::vector<StringId> intern_shared(StringPool& pool) {
  std::vector<StringId> shared;
  for (const char* s : {"zero", "one", "two"}) shared.push_back(pool.intern(s));
  return shared;
}

Outcome scan_whole(const std::string& xml) {
  StringPool pool;
  const std::vector<StringId> shared = intern_shared(pool);
  auto parsed = parse_worksheet_xml(xml, shared, pool, true);
  return {parsed ? describe(*parsed, pool) : parsed.error().message(), pool_texts(pool)};
}

Outcome scan_streamed(ZipContainer& zip, std::size_t piece, bool ahead) {
  StringPool pool;
  const std::vector<StringId> shared = intern_shared(pool);
  auto part = zip.stream_part("sheet.xml");
  if (!part) return {"open failed: " + part.error().message(), {}};
  if (ahead) part->start_read_ahead(piece, 3);
  auto parsed = parse_worksheet_stream(*part, shared, pool, true, {.piece_bytes = piece});
  if (parsed) return {describe(*parsed, pool), pool_texts(pool)};
  if (const auto* read = std::get_if<ContainerError>(&parsed.error())) {
    return {"read: " + read->message(), pool_texts(pool)};
  }
  return {std::get<GridParseError>(parsed.error()).message(), pool_texts(pool)};
}

TEST(WorksheetStream, ScansExactlyAsTheWholePart) {
  const std::size_t pieces[] = {1, 2, 3, 5, 64, 1 << 20};
  for (const Case& c : cases()) {
    const Outcome whole = scan_whole(c.xml);
    for (const bool deflate : {true, false}) {
      ZipWriter w;
      w.add("sheet.xml", c.xml, deflate);
      auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
      ASSERT_TRUE(zip);
      for (const std::size_t piece : pieces) {
        for (const bool ahead : {false, true}) {
          SCOPED_TRACE(fmt::format("{}, piece {}, {}{}", c.name, piece, deflate ? "deflated" : "stored",
                                   ahead ? ", read ahead" : ""));
          const Outcome streamed = scan_streamed(*zip, piece, ahead);
          EXPECT_EQ(streamed.result, whole.result);
          EXPECT_EQ(streamed.texts, whole.texts);
        }
      }
    }
  }
}

// A read error stops a whole read before any scan, so it wins over a scan
// error the stream may meet first; and the part counts only when read.
TEST(WorksheetStream, ReadErrorsWinAndFailuresCountNothing) {
  const std::string broken =
      sheet("<row r=\"1\"><c r=\"$A1\"><v>1</v></c></row>") + std::string(5000, ' ');
  const std::string fine = sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  struct Row {
    const char* name;
    ZipEntry entry;
  };
  const Row rows[] = {
      {"checksum mismatch behind a scan error",
       {.name = "sheet.xml", .data = broken, .recorded_crc = 77}},
      {"more data than recorded", {.name = "sheet.xml", .data = fine, .recorded_size = 40}},
      {"less data than recorded",
       {.name = "sheet.xml", .data = fine, .recorded_size = fine.size() + 1}},
  };
  for (const Row& row : rows) {
    ZipWriter w;
    w.add(row.entry);
    auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
    ASSERT_TRUE(zip);
    const std::string expected = "read: " + zip->read_part_limited("sheet.xml").error().message();
    for (const std::size_t piece : {1, 16, 1 << 20}) {
      for (const bool ahead : {false, true}) {
        SCOPED_TRACE(fmt::format("{}, piece {}{}", row.name, piece, ahead ? ", read ahead" : ""));
        EXPECT_EQ(scan_streamed(*zip, piece, ahead).result, expected);
        EXPECT_EQ(zip->total_streamed(), 0u);
      }
    }
  }
  ZipWriter w;
  w.add("sheet.xml", broken);
  auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
  ASSERT_TRUE(zip);
  EXPECT_EQ(scan_streamed(*zip, 7, true).result, scan_whole(broken).result);
  EXPECT_EQ(zip->total_streamed(), broken.size()) << "counted once";
}

}  // namespace
}  // namespace gridlark
