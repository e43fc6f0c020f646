/*
 * Runs the shared-string scanner over small XML parts and compares the resulting table, or the
 * debug form of its error, with an expected one. Most tests are tables of cases fed through one
 * helper, which gives each part a fresh pool and turns the returned ids back into text. One test
 * skips the helper and compares the ids themselves with those of a second pool filled serially,
 * since text alone would not show an order fault. The last goes through a zip archive, to reach
 * what happens when the part is absent and how a scan error is wrapped.
 */
#include "core/src/readers/excel_open_xml/shared_strings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

// The table as texts, or the error's debug form.
std::vector<std::string> texts(std::string_view xml) {
  StringPool pool;
  auto table = scan_shared_strings(xml, pool);
  // An error becomes a table of one string, so a row can expect a failure in the same field as a
  // result, and texts read before the error do not show.
  if (!table) return {table.error().debug()};
  std::vector<std::string> out;
  // The ids mean something only in this pool, which dies on return, so the texts are copied out as
  // strings.
  for (StringId id : *table) out.emplace_back(pool.resolve(id));
  return out;
}

using Texts = std::vector<std::string>;

TEST(SharedStrings, ConcatenatesEveryTextOfAnItem) {
  struct Case {
    const char* xml;
    Texts table;
  };
  // In the last row the inner <si> clears "old" and its end tag completes an item, but the outer
  // <si> is still on the element stack. The mismatch is therefore reported at </sst>, column 39,
  // and not at the nested start tag.
  const Case cases[] = {
      {"<sst><si><t>a</t><r><t>b</t></r><rPh><t>c</t></rPh></si></sst>", {"abc"}},
      {"<sst><si><t/></si><si></si><si/></sst>", {"", "", ""}},
      {"<sst><si><t>x &amp; y</t></si><si><t>a&#10;b</t></si></sst>", {"x & y", "a\nb"}},
      {"<sst><si><t><![CDATA[1<2]]></t></si></sst>", {"1<2"}},
      {"<sst><si><t><![CDATA[AT&T]]></t></si></sst>", {"AT&T"}},
      {"<x:sst><x:si><x:t>v</x:t></x:si><si><t>w</x:t></si></x:sst>", {"v", "w"}},
      {"<sst><!-- <si><t>no</t></si> --><si><t xml:space=\"preserve\"> k </t></si></sst>",
       {" k "}},
      {"<sst count=\"0\"/>", {}},
      {"<sst><si><t>old</t><si><t>new</t></si></sst>",
       {"XmlErrorAt { line: 1, column: 39, message: \"end tag </sst> does not match <si> in sharedStrings\" }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(texts(c.xml), c.table);
  }
}

// Items written plainly, `<si><t>text</t></si>`, beside those whose text or
// shape needs the general path: each reads as that path reads it.
TEST(SharedStrings, PlainItemsReadAsEveryOtherItem) {
  struct Case {
    const char* name;
    const char* xml;
    Texts table;
  };
  // An underscore leaves the plain path only before an 'x' or at the window's end: "a_x0041_b"
  // takes the general path and decodes to "aAb", while "tail_" has '<' after its underscore and
  // stays plain. "_x" takes the general path too, yet comes back unchanged. In the error row the
  // column, 31, is where the second text starts, and the range 2..6 counts from there.
  const Case cases[] = {
      {"plain texts among others",
       "<sst><si><t>plain</t></si><si><t>a_x0041_b</t></si><si><t>x\r\ny</t></si>"
       "<si><t>caf\xC3\xA9</t></si><si><t></t></si>\n<si><t>b</t><r><t>c</t></r></si><si><t>last</t></si></sst>",
       {"plain", "aAb", "x\ny", "caf\xC3\xA9", "", "bc", "last"}},
      {"underscores that start no escape",
       "<sst><si><t>a_b</t></si><si><t>tail_</t></si><si><t>_</t></si><si><t>_x</t></si></sst>",
       {"a_b", "tail_", "_", "_x"}},
      {"a table whose own namespace markup compatibility skips",
       "<sst xmlns=\"urn:a\" xmlns:a=\"urn:a\" "
       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"a\">"
       "<si><t>skipped</t></si></sst>",
       {}},
      {"an error after plain items",
       "<sst><si><t>ok</t></si><si><t>a&nbsp;</t></si></sst>",
       {"XmlErrorAt { line: 1, column: 31, message: \"Error while escaping character at range "
        "2..6: Unrecognized escape symbol: \\\"nbsp\\\"\" }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(c.xml), c.table);
  }
}

// The root's count sizes the table once when the part could hold that
// many items; a claim it could not (or no number at all) sizes nothing, and
// never aborts or allocates for it.
TEST(SharedStrings, RootCountsSizeOnlyWhatThePartCanHold) {
  struct Case {
    const char* name;
    const char* xml;
    Texts table;
  };
  // A claim is believed up to the part's size divided by 6, the length of "<si/>". The part
  // claiming 4000000000 is 53 bytes long, so at most 8 items are credible and the table is not
  // reserved. In the last row uniqueCount is present, so its failure to parse ends the sizing and
  // count is not consulted.
  const Case cases[] = {
      {"a true count, texts repeated",
       "<sst count=\"4\" uniqueCount=\"3\"><si><t>a</t></si><si><t>b</t></si><si><t>a</t></si></sst>",
       {"a", "b", "a"}},
      {"more items than claimed", "<sst uniqueCount=\"1\"><si><t>a</t></si><si><t>b</t></si></sst>", {"a", "b"}},
      {"a count past what the part holds", "<sst uniqueCount=\"4000000000\"><si><t>a</t></si></sst>", {"a"}},
      {"a count past 64 bits", "<sst count=\"99999999999999999999999\"><si><t>a</t></si></sst>", {"a"}},
      {"not a number", "<sst uniqueCount=\"12x\" count=\"-1\"><si><t>a</t></si></sst>", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(c.xml), c.table);
  }
}

// A table of several runs, interned while the next is read, whose texts
// repeat across runs: its ids are those of interning its texts in document
// order, with or without a count to size the pool by, and whether the pool
// held some of them before.
TEST(SharedStrings, TablesOfManyRunsTakeIdsInDocumentOrder) {
  struct Case {
    const char* name;
    const char* root;
    int held;  // texts the pool holds before, "s 0" to "s held-1"
  };
  const Case cases[] = {
      {"no count, a fresh pool", "<sst>", 0},
      {"a true count", "<sst uniqueCount=\"140000\">", 0},
      {"a count, half the texts held", "<sst count=\"140000\">", 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.root;
    std::vector<std::string> table;
    // A run closes at 65536 texts, and these are too short to reach its byte limit first, so
    // 140000 make two full runs and a last one of 8928. Dividing every third number by 3 makes
    // repeats across them: item 120000 is "s 40000", first written by item 40000 in the run
    // before.
    for (int k = 0; k < 140000; ++k) {
      table.push_back(fmt::format("s {}", k % 3 == 0 ? k / 3 : k));
      xml += fmt::format("<si><t>{}</t></si>", table.back());
    }
    xml += "</sst>";
    StringPool pool;
    StringPool serial;
    // Both pools must start with the same texts in the same order, or the ids compared below would
    // differ for that reason alone.
    for (int k = 0; k < c.held; ++k) {
      pool.intern(fmt::format("s {}", k));
      serial.intern(fmt::format("s {}", k));
    }
    auto ids = scan_shared_strings(xml, pool);
    ASSERT_TRUE(ids) << ids.error().debug();
    std::vector<StringId> expected;
    for (const std::string& text : table) expected.push_back(serial.intern(text));
    EXPECT_EQ(*ids, expected);
    // Equal sizes show that the repeated texts added no extra entries to the pool.
    EXPECT_EQ(pool.size(), serial.size());
  }
}

TEST(SharedStrings, ReportsScanErrorsWithPositions) {
  struct Case {
    const char* xml;
    const char* debug;
  };
  const Case cases[] = {
      {"<sst><si><t>a<b/>c</t></si></sst>",
       "XmlErrorAt { line: 1, column: 14, message: \"unexpected nested markup inside <t> text\" }"},
      {"<sst><si><t>a</u></si>",
       "XmlErrorAt { line: 1, column: 14, message: \"unexpected closing tag '</u>' inside <t>\" }"},
      {"<sst>\n<si><t>abc",
       "XmlErrorAt { line: 2, column: 11, message: \"unexpected EOF while reading <t> text\" }"},
      {"<sst><si><t>abc</t>\n",
       "XmlErrorAt { line: 2, column: 1, message: \"unexpected EOF while reading <si>\" }"},
      {"<sst><!-- x", "XmlErrorAt { line: 1, column: 6, message: \"unterminated XML comment in "
                      "sharedStrings\" }"},
      {"<sst></ >", "XmlErrorAt { line: 1, column: 6, message: \"malformed XML tag in "
                    "sharedStrings\" }"},
      {"<sst><si><t>a&nbsp;</t></si>",
       "XmlErrorAt { line: 1, column: 13, message: \"Error while escaping character at range "
       "2..6: Unrecognized escape symbol: \\\"nbsp\\\"\" }"},
      {"<sst><si><t>a\xFF</t></si>",
       "XmlErrorAt { line: 1, column: 13, message: \"invalid UTF-8 in shared string text: "
       "invalid utf-8 sequence of 1 bytes from index 1\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(texts(c.xml), Texts{c.debug});
  }
}

TEST(SharedStrings, MissingPartIsAnEmptyTableAndBadXmlNamesThePart) {
  StringPool pool;
  auto empty = open_zip_container(testing::ZipWriter().add("x", "y").finish_bytes(), {});
  OpenWorkbookProfile profile;
  EXPECT_TRUE(read_shared_strings(*empty, pool, &profile).value().empty());
  // An absent part returns before any size is added to the profile, so the byte count stays at
  // zero.
  EXPECT_EQ(profile.shared_strings_bytes, 0u);

  // The open <si> is checked before the unclosed root, so the message names <si>; the column, 10,
  // is one past the nine bytes of the part.
  auto bad = open_zip_container(
      testing::ZipWriter().add("xl/sharedStrings.xml", "<sst><si>").finish_bytes(), {});
  auto err = read_shared_strings(*bad, pool, nullptr);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().debug(),
            "InvalidXml { part: \"xl/sharedStrings.xml\", line: 1, column: 10, message: "
            "\"unexpected EOF while reading <si>\" }");
}

}  // namespace
}  // namespace gridlark
