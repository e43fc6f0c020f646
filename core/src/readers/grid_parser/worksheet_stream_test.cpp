// A streamed scan must be indistinguishable from a scan of the whole part:
// same grid, drawings, interned texts in the same order, and the same error
// at the same position, whatever the piece size (one byte makes every
// construct straddle a piece boundary).
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <optional>

#include <fmt/format.h>

#include "core/src/model/workbook/formula_form.h"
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
      {"a byte order mark after the root", "<worksheet><sheetData/></worksheet>\xEF\xBB\xBF"},
      {"a byte order mark before the declaration",
       "\xEF\xBB\xBF" + sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"a byte order mark before the root", "\xEF\xBB\xBF<worksheet><sheetData/></worksheet>"},
      {"a byte order mark after white space", " \xEF\xBB\xBF<worksheet><sheetData/></worksheet>"},
      {"half a byte order mark", "\xEF\xBB<worksheet><sheetData/></worksheet>"},
      {"markup compatibility",
       "<worksheet xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:x=\"urn:x\" "
       "mc:Ignorable=\"x\"><sheetData><row r=\"1\"><x:a><c r=\"A1\"><v>9</v></c></x:a><c r=\"B1\"><x:v>8</x:v>"
       "<v>1</v></c><mc:AlternateContent><mc:Choice Requires=\"x\"><c r=\"C1\"><v>7</v></c></mc:Choice>"
       "<mc:Fallback><c r=\"C1\" t=\"inlineStr\"><is><x:t>no</x:t><t>yes</t></is></c></mc:Fallback>"
       "</mc:AlternateContent></row><row r=\"2\" xmlns:y=\"urn:y\" mc:Ignorable=\"y\"><y:b/></row></sheetData>"
       "<x:c r=\"Z9\"><v>1</v></x:c></worksheet>"},
      {"an ignorable element outside its scope",
       "<worksheet xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><sheetData>"
       "<row r=\"1\" xmlns:y=\"urn:y\" mc:Ignorable=\"y\"/><row r=\"2\" xmlns:y=\"urn:y\"><y:b/></row>"
       "</sheetData></worksheet>"},
      {"a repeated attribute", sheet("<row r=\"1\"><c r=\"A1\" t=\"s\" t=\"n\"><v>1</v></c></row>")},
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

// Marks a formula cell whose stored form is not that of its text.
constexpr std::string_view kWrongForm = " (not its text's form)";

std::string describe(const ParsedWorksheet& sheet, const StringPool& pool) {
  std::string out = fmt::format("{}x{} {} of {}:", sheet.grid.nrows(), sheet.grid.ncols(),
                                sheet.grid.is_dense() ? "dense" : "sparse", sheet.grid.cell_count());
  sheet.grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    out += fmt::format(" ({},{})", row, col);
    if (auto v = cell.value()) {
      out += fmt::format("{}=", value_kind_name(v->kind));
      if (v->kind == ValueKind::Number) out += fmt::format("{}", v->number);
      if (v->kind == ValueKind::Text || v->kind == ValueKind::Error) out += pool.resolve(v->id);
      if (v->kind == ValueKind::Bool) out += v->boolean ? "1" : "0";
    }
    if (auto f = cell.formula()) {
      out += fmt::format(" f#{}", *f);
      if (sheet.grid.formula_form(row, col, cell) != formula_form_of(pool.resolve(*f))) out += kWrongForm;
    }
  });
  for (const std::string& id : sheet.drawing_ids) out += " drawing " + id;
  for (const auto* repeats : {&sheet.repeated_cells, &sheet.repeated_rows}) {
    if (*repeats) out += fmt::format(" repeated {} at ({},{})", (*repeats)->count, (*repeats)->row, (*repeats)->col);
  }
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

Outcome scan_streamed(ZipContainer& zip, std::size_t piece, bool ahead, std::size_t row_chunk = 0,
                      std::uint64_t* pooled = nullptr) {
  StringPool pool;
  const std::vector<StringId> shared = intern_shared(pool);
  auto part = zip.stream_part("sheet.xml");
  if (!part) return {"open failed: " + part.error().message(), {}};
  if (ahead) part->start_read_ahead(piece, 3);
  auto parsed = parse_worksheet_stream(
      *part, shared, pool, true, {.piece_bytes = piece, .row_chunk_bytes = row_chunk, .pooled_bytes = pooled});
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

// Rows cut into pieces scanned apart must give what the serial scan gives,
// wherever the cuts fall: each case has rows enough for many pieces, and
// what a piece cannot decide alone (texts to intern, shared formulas, rows
// without a number, markup that hides a row tag) sits between plain rows.
std::string plain_rows(std::uint32_t first, std::uint32_t count) {
  std::string rows;
  for (std::uint32_t r = first; r < first + count; ++r) {
    rows += fmt::format("<row r=\"{0}\" spans=\"1:3\"><c r=\"A{0}\"><v>{0}</v></c><c r=\"B{0}\" t=\"s\"><v>{1}</v>"
                        "</c><c r=\"C{0}\" s=\"2\"><v>{0}.25</v></c></row>\n",
                        r, r % 3);
  }
  return rows;
}

// Rows of formulas, their cached values texts of the pool (one the same as
// a shared string's) and errors, beside shared strings.
std::string formula_rows(std::uint32_t first, std::uint32_t count) {
  std::string rows;
  for (std::uint32_t r = first; r < first + count; ++r) {
    rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><f>B{0}*2</f><v>{0}</v></c><c r=\"B{0}\" t=\"s\"><v>{1}</v></c>"
                        "<c r=\"C{0}\" t=\"str\"><f>A{0}&amp;\"x\"</f><v>{0}x</v></c><c r=\"D{0}\" t=\"str\">"
                        "<f>\"zero\"</f><v>zero</v></c><c r=\"E{0}\" t=\"e\"><f>A{2}/0</f><v>#DIV/0!</v></c></row>\n",
                        r, r % 3, r % 4 + 1);
  }
  return rows;
}

// Shared formulas as an application writes them, over many rows: groups
// whose first cell lies far above (or in no row before), groups begun again
// lower down (one every few rows, so that some piece fills from a group a
// piece cut with it begins again), cells outside their group's range, and
// plain formulas and values between.
std::string shared_formula_rows() {
  std::string rows;
  for (std::uint32_t r = 31; r <= 130; ++r) {
    rows += fmt::format("<row r=\"{}\">", r);
    const auto shared = [&](char col, int si, std::string_view anchor, std::string_view range) {
      if (anchor.empty()) {
        rows += fmt::format("<c r=\"{}{}\"><f t=\"shared\" si=\"{}\"/><v>{}</v></c>", col, r, si, r);
      } else {
        rows += fmt::format("<c r=\"{0}{1}\"><f t=\"shared\" ref=\"{2}\" si=\"{3}\">{4}</f><v>{1}</v></c>", col, r,
                            range, si, anchor);
      }
    };
    shared('A', 0, r == 31 ? "B31*2" : r == 90 ? "B90*3+$A$1" : "", r == 90 ? "A90:A125" : "A31:A125");
    const std::string again = r % 5 == 1 ? fmt::format("A{}+{}", r, r) : "";
    shared('B', 1, again, fmt::format("B{}:B{}", r, r + 3));
    if (r % 3 != 0) shared('C', 2, r == 70 ? "SUM($A$1:A70)" : "", "C70:C130");
    rows += fmt::format("<c r=\"D{0}\"><f>D{1}+1</f><v>{0}</v></c><c r=\"E{0}\" t=\"s\"><v>{2}</v></c>",
                        r, r - 1, r % 3);
    // Filled past the last row from row 62 on: #REF!, a form of its own.
    shared('F', 3, r == 31 ? "B1048546*2" : "", "F31:F130");
    rows += "</row>\n";
  }
  return rows;
}

std::vector<Case> cut_cases() {
  const std::string head = plain_rows(1, 30);
  const std::string tail = plain_rows(40, 30);
  const auto around = [&](std::string_view middle) { return sheet(head + std::string(middle) + tail); };
  // A row without r, whose number follows the row before it, then the same
  // number again: a repeated row only the serial scan can see.
  std::string renumbered;
  for (std::uint32_t r = 100; r < 160; r += 2) {
    renumbered += fmt::format("<row r=\"{0}\"/><row><c r=\"B{1}\"/></row><row r=\"{1}\"/>", r, r + 1);
  }
  return {
      {"numbers and shared strings", sheet(plain_rows(1, 80))},
      {"inline strings",
       around("<row r=\"31\"><c r=\"A31\" t=\"inlineStr\"><is><t>late &amp; new</t></is></c></row>"
              "<row r=\"32\"><c r=\"B32\" t=\"str\"><v>text value</v></c><c r=\"C32\" t=\"e\">"
              "<v>#DIV/0!</v></c><c r=\"D32\" t=\"b\"><v>1</v></c></row>")},
      {"shared formula group across rows",
       around("<row r=\"31\"><c r=\"A31\"><f t=\"shared\" ref=\"A31:A35\" si=\"0\">B31*2</f><v>2</v></c></row>" +
              plain_rows(32, 3) +
              "<row r=\"35\"><c r=\"A35\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>")},
      {"formulas in every row", sheet(formula_rows(1, 90))},
      // A group's cells with texts of their own, filled when a piece is
      // joined after the one its group began in: their values and the
      // empty text of a written-out `f` take their new ids before the fill.
      {"shared formulas with texts of their own", [&] {
         std::string rows = head + "<row r=\"31\"><c r=\"A31\" t=\"str\"><f t=\"shared\" ref=\"A31:A90\" si=\"4\">"
                                   "B31&amp;\"x\"</f><v>31x</v></c></row>";
         for (std::uint32_t r = 32; r <= 90; ++r) {
           rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"str\"><f t=\"shared\" si=\"4\"{1}><v>{0}x</v></c>"
                               "<c r=\"B{0}\" t=\"str\"><v>b{0}</v></c></row>",
                               r, r % 4 == 0 ? "></f" : "/");
         }
         return sheet(rows);
       }()},
      {"shared formulas across pieces", sheet(head + shared_formula_rows())},
      // A group begun in one cut is filled by the next cut's pieces while
      // the first is still taken, then begun again: its text and its fills'
      // texts are held before, as cached texts of rows above them.
      {"shared formulas begun again in later cuts", [&] {
         std::string rows = head + "<row r=\"31\"><c r=\"A31\" t=\"str\"><v>B40*4</v></c></row>";
         for (std::uint32_t r = 40; r <= 150; ++r) {
           const std::string f = r == 40 || r == 100 || r == 130
                                     ? fmt::format("<f t=\"shared\" ref=\"A{0}:A150\" si=\"7\">B{0}*{1}</f>", r, r / 10)
                                     : "<f t=\"shared\" si=\"7\"/>";
           rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\">{1}<v>{0}</v></c><c r=\"C{0}\" t=\"str\"><v>B{2}*{3}</v>"
                               "</c></row>",
                               r, f, r + 1, (r + 1 < 100 ? 40 : r + 1 < 130 ? 100 : 130) / 10);
         }
         return sheet(rows);
       }()},
      {"a shared formula begun only in the serial scan",
       around("<row r=\"31\"><c r=\"A31\"><f t=\"shared\" ref=\"A31:A60\" si=\"0\">B31*2</f><v>2</v></c>"
              "</row><!-- --><row r=\"32\"><c r=\"A32\"><f t=\"shared\" si=\"0\"/></c></row>" +
              formula_rows(33, 2) + "<row r=\"36\"><c r=\"A36\"><f t=\"shared\" si=\"0\"/></c></row>")},
      {"empty rows and cells",
       around("<row r=\"31\"/><row r=\"32\"></row><row r=\"33\"><c r=\"A33\"/><c r=\"B33\"></c>"
              "<c r=\"C33\"><v></v></c></row>")},
      {"rows and cells without r",
       around("<row><c><v>7</v></c><c/><c><v>8</v></c></row><row spans=\"1:2\"><c r=\"B32\"><v>9</v></c>"
              "</row><row r=\"32\"><c><v>10</v></c></row><row><c><v>11</v></c></row>")},
      {"rows without r repeating a number", sheet(head + renumbered)},
      {"CDATA, entities and comments hiding rows",
       around("<!-- <row r=\"90\"><c r=\"A90\"><v>90</v></c></row> --><row r=\"31\"><c r=\"A31\">"
              "<v><![CDATA[31]]></v></c><c r=\"B31\"><v>&#51;1</v></c><c r=\"C31\"><f><![CDATA[\"<row "
              "r=1>\"]]></f></c></row><?pi <row r=\"91\"/>?>")},
      {"repeated and unordered rows", around(plain_rows(5, 3) + plain_rows(20, 2))},
      // Past 4096 cells the grid is held in dense slots, where pieces in
      // address order are stored in place: one going back, a cell repeated
      // in a row, and a column past the slots leave that way.
      {"many rows in order", sheet(plain_rows(1, 2200))},
      {"many rows, then some again", sheet(plain_rows(1, 1800) + plain_rows(1500, 40) + plain_rows(1801, 400))},
      {"a cell repeated late",
       sheet(plain_rows(1, 1800) + "<row r=\"1801\"><c r=\"A1801\"><v>1</v></c><c r=\"A1801\"><v>2</v></c></row>" +
             plain_rows(1802, 400))},
      {"shared formulas without values in dense slots", [] {
         std::string rows = plain_rows(1, 1800) +
                            "<row r=\"1801\"><c r=\"C1801\"><f t=\"shared\" ref=\"C1801:C2200\" si=\"5\">A1801+1</f>"
                            "</c></row>";
         for (std::uint32_t r = 1802; r <= 2200; ++r) {
           rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c><c r=\"C{0}\"><f t=\"shared\" si=\"5\"/></c>"
                               "</row>",
                               r);
         }
         return sheet(rows);
       }()},
      {"a column past the slots late",
       sheet(plain_rows(1, 1800) + "<row r=\"1801\"><c r=\"Z1801\"><v>5</v></c></row>" + plain_rows(1802, 400))},
      {"prefixed sheet",
       sheet("<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><x:row r=\"2\"><x:c r=\"B2\" "
             "t=\"s\"><x:v>0</x:v></x:c></x:row><x:row r=\"3\"><x:c r=\"A3\"><x:v>3</x:v></x:c></x:row>"
             "<x:row r=\"4\"><x:c r=\"A4\"><x:v>4</x:v></x:c></x:row>",
             "worksheet", "x:")},
      {"extension list in a row",
       around("<row r=\"31\"><c r=\"A31\"><v>1</v></c><extLst><ext><dimension ref=\"A1:Z900\"/></ext>"
              "</extLst></row>")},
      {"bad address late", around("<row r=\"31\"><c r=\"A31\"><v>1</v></c><c r=\"$B31\"><v>1</v></c></row>")},
      {"misplaced element late", around("<row r=\"31\"><v>1</v></row>")},
      {"markup compatibility in the rows",
       "<worksheet xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:x=\"urn:x\" "
       "mc:Ignorable=\"x\"><sheetData>" + head + "<row r=\"31\"><x:a/><c r=\"A31\"><v>1</v></c></row>"
       "<mc:AlternateContent><mc:Fallback><row r=\"32\"><c r=\"A32\"><v>2</v></c></row></mc:Fallback>"
       "</mc:AlternateContent>" + tail + "</sheetData></worksheet>"},
      {"end of part inside a row", sheet(head).substr(0, sheet(head).size() - 60)},
  };
}

TEST(WorksheetStream, RowsCutIntoPiecesScanExactlyAsTheWholePart) {
  const std::size_t chunks[] = {1, 7, 40, 333};
  for (const Case& c : cut_cases()) {
    const Outcome whole = scan_whole(c.xml);
    EXPECT_EQ(whole.result.find(kWrongForm), std::string::npos) << c.name;
    ZipWriter w;
    w.add("sheet.xml", c.xml, true);
    auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
    ASSERT_TRUE(zip);
    for (const std::size_t piece : {std::size_t{64}, std::size_t{1000}, std::size_t{1} << 20}) {
      for (const std::size_t chunk : chunks) {
        SCOPED_TRACE(fmt::format("{}, piece {}, cut every {}", c.name, piece, chunk));
        std::uint64_t pooled = 0;
        const Outcome cut = scan_streamed(*zip, piece, true, chunk, &pooled);
        EXPECT_EQ(cut.result, whole.result);
        EXPECT_EQ(cut.texts, whole.texts);
        // The cuts must not all fall back to the serial scan.
        if (piece > 64 && chunk < 333) {
          EXPECT_GT(pooled, 0u);
        }
      }
    }
  }
}

// Rows with texts enough that the pieces of a cut, joined, make runs the
// pool interns on the thread pool: a formula and a cached text of every
// row's own, texts repeated every 97 rows (in many pieces of a cut), a
// shared string (held before any piece), empty cached texts, a formula past
// 64 KiB twice, and fills of a group that begins in a piece of a cut, which
// later pieces of the cut take from it in their joins. A comment in row
// 2500 leaves its piece to the serial scan, and the pieces after it are
// joined one at a time after it.
std::string long_run_rows(std::uint32_t rows) {
  const std::string long_formula = "\"" + std::string(70000, 'q') + "\"";
  std::string out =
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A9999\" si=\"0\">B1*2</f><v>2</v></c>"
      "<c r=\"B1\" t=\"str\"><f>\"early\"</f><v>early</v></c></row>\n";
  for (std::uint32_t r = 2; r <= rows; ++r) {
    out += fmt::format(
        "<row r=\"{0}\"><c r=\"A{0}\"><f t=\"shared\" si=\"0\"/><v>{0}</v></c><c r=\"B{0}\" t=\"str\">"
        "<f>\"k\"&amp;{1}</f><v>k{1}</v></c><c r=\"C{0}\"><f>SUM(A{0}:B{0})+{0}</f><v>{0}</v></c>"
        "<c r=\"D{0}\" t=\"str\"><f>C{0}&amp;\"-{0}\"</f><v>x-{0}</v></c><c r=\"E{0}\" t=\"str\">"
        "<f>T(\"\")</f><v></v></c><c r=\"F{0}\" t=\"str\"><f>{2}</f><v>{3}</v></c>",
        r, r % 97, r % 2 == 0 ? "\"zero\"" : "\"early\"", r % 2 == 0 ? "zero" : "early");
    if (r == 1200) {
      out += "<c r=\"G1200\"><f t=\"shared\" ref=\"G1200:G9999\" si=\"1\">C1200-1</f><v>1</v></c>";
    } else if (r > 1200) {
      out += fmt::format("<c r=\"G{0}\"><f t=\"shared\" si=\"1\"/><v>{0}</v></c>", r);
    }
    if (r == 700 || r == 1900) out += fmt::format("<c r=\"H{}\" t=\"str\"><f>{}</f><v>q</v></c>", r, long_formula);
    if (r == 2500) out += "<!-- -->";
    out += "</row>\n";
  }
  return out;
}

// Cuts whose joined pieces make long runs give what the serial scan gives:
// every id, text and formula form, on one thread and on many.
TEST(WorksheetStream, LongRunsOfJoinedPiecesScanExactlyAsTheWholePart) {
  const std::string xml = sheet(long_run_rows(5000));
  const Outcome whole = scan_whole(xml);
  EXPECT_EQ(whole.result.find(kWrongForm), std::string::npos);
  ZipWriter w;
  w.add("sheet.xml", xml, true);
  auto zip = open_zip_container(w.finish_bytes(), ContainerLimits{});
  ASSERT_TRUE(zip);
  for (const int threads : {1, 0}) {
    std::optional<tbb::global_control> limit;
    if (threads != 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    for (const std::size_t piece : {std::size_t{1} << 18, std::size_t{1} << 20}) {
      for (const std::size_t chunk : {std::size_t{1} << 10, std::size_t{1} << 13}) {
        SCOPED_TRACE(fmt::format("threads {}, piece {}, cut every {}", threads, piece, chunk));
        std::uint64_t pooled = 0;
        const Outcome cut = scan_streamed(*zip, piece, true, chunk, &pooled);
        EXPECT_EQ(cut.result, whole.result);
        EXPECT_EQ(cut.texts, whole.texts);
        EXPECT_GT(pooled, xml.size() / 2);
      }
    }
  }
}

}  // namespace
}  // namespace gridlark
