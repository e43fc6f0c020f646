/*
 * Checks parse_metadata, parse_entry_bool and read_permissions against small sections built in
 * memory. item writes one metadata item, document wraps items into a whole XML file, and
 * binary_form puts the eight-byte header in front of such a file. only_formula serves the tests
 * that expect exactly one query. The tests with case tables put the row's name or input into
 * SCOPED_TRACE, so a failure tells which row broke.
 */
#include "core/src/readers/datamashup/metadata.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

using testing::bytes_of;
using Kind = DataMashupError::Kind;
using namespace std::string_literals;

// One metadata item as Excel writes it: type and path inside an ItemLocation
// wrapper, the entries under StableEntries.
std::string item(std::string_view type, std::string_view path, std::string_view entries = "") {
  // Nothing is escaped on the way in, so a case can pass a reference such as "&amp;" or a prefixed
  // entry just as it should stand in the XML.
  std::string out = "<Item><ItemLocation><ItemType>";
  out += type;
  out += "</ItemType><ItemPath>";
  out += path;
  out += "</ItemPath></ItemLocation><StableEntries>";
  out += entries;
  out += "</StableEntries></Item>";
  return out;
}

std::string document(std::string_view items) {
  // The XML declaration and the unused namespace attribute are there for the parser to pass over.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><LocalPackageMetadataFile "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><Items>"s +
         std::string(items) + "</Items></LocalPackageMetadataFile>";
}

// The binary form: version, XML length, XML, then anything.
std::string binary_form(std::string_view xml, std::string_view trailing = "") {
  const auto length = static_cast<std::uint32_t>(xml.size());
  // The version stays zero, as the parser does not read it.
  std::string out(4, '\0');
  // Writes the length low byte first, the cast keeping the lowest eight bits of each shifted
  // value: 300 is 0x12C and becomes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(length >> shift);
  return out + std::string(xml) + std::string(trailing);
}

std::expected<MashupMetadata, DataMashupError> parse(std::string_view section) {
  return parse_metadata(bytes_of(section));
}

// Returns a value, so it cannot use the ASSERT macros, which need a void function. On failure it
// records the fault and hands back an empty record, so the caller carries on without touching a
// missing result.
QueryMetadata only_formula(std::string_view section) {
  auto metadata = parse(section);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(metadata) << metadata.error().debug();
  if (!metadata || metadata->formulas.size() != 1) {
    ADD_FAILURE() << "expected one formula";
    return {};
  }
  return metadata->formulas[0];
}

TEST(ParseMetadata, ReadsFormulaItemsInDocumentOrder) {
  // Two of the four items count: "AllFormulas" and the lower-case "formula" are not the exact
  // type. The first also has an empty path, which would be an error in a Formula item.
  const std::string items = item("AllFormulas", "") + item("Formula", "Section1/Sales%20Data") +
                            item("formula", "Section1/Skipped") + item("Formula", "Section1/Q2");
  // One document in four wrappings: plain binary header with bytes trailing the XML, leading white
  // space, a byte-order mark, and none of these. All must read the same.
  for (const std::string& section :
       {document(items), binary_form(document(items), "\x01\x02 trailing"),
        "  \r\n" + document(items), "\xEF\xBB\xBF"s + document(items)}) {
    auto metadata = parse(section);
    ASSERT_TRUE(metadata) << metadata.error().debug();
    ASSERT_EQ(metadata->formulas.size(), 2u);
    EXPECT_EQ(metadata->formulas[0].item_path, "Section1/Sales Data");
    EXPECT_EQ(metadata->formulas[0].formula_name, "Sales Data");
    EXPECT_EQ(metadata->formulas[1].item_path, "Section1/Q2");
  }
  // No bytes at all means no metadata, which is a success and not an error.
  EXPECT_EQ(parse(""), MashupMetadata{});
  EXPECT_EQ(parse(std::string(8, '\0')), MashupMetadata{});  // binary form, empty XML
}

TEST(ParseMetadata, ItemPaths) {
  struct Case {
    const char* path;
    const char* section;
    const char* formula;
  };
  // "%2F" decodes to a slash but falls behind the first one, so it stays in the name. "&amp;" is
  // resolved by the XML reader before percent-decoding starts, and the white space around a path
  // is trimmed before that too.
  const Case cases[] = {
      {"Section1/My%20Query", "Section1", "My Query"},
      {"Section1/a%2Fb", "Section1", "a/b"},
      {"Section1/a%2fb/c", "Section1", "a/b/c"},
      {"Section1/", "Section1", ""},
      {"Section1/a+b", "Section1", "a+b"},
      {"Section1/Abfrage%C3%A9", "Section1", "Abfrage\xC3\xA9"},
      {"  Section1/Q \n", "Section1", "Q"},
      {"Section1/R&amp;D", "Section1", "R&D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const QueryMetadata query = only_formula(document(item("Formula", c.path)));
    EXPECT_EQ(query.section_name, c.section);
    EXPECT_EQ(query.formula_name, c.formula);
    // item_path holds the decoded path, so joining the two halves with a slash must give it back.
    EXPECT_EQ(query.item_path, std::string(c.section) + "/" + c.formula);
  }
}

TEST(ParseMetadata, LoadFlagsAndGroups) {
  struct Case {
    const char* name;
    const char* entries;
    bool sheet, model;
    std::optional<std::string> group;
  };
  // The flag rows turn on entry order: "FillEnabled" with "l0" wins over a later "LoadEnabled"
  // with "l1", but "maybe" is passed over in favour of the next entry. Groups differ: an empty
  // first group entry hides the "sG" behind it.
  const Case cases[] = {
      {"no_entries", "", false, false, std::nullopt},
      {"first_recognised_decides",
       R"(<Entry Type="FillEnabled" Value="l0"/><Entry Type="LoadEnabled" Value="l1"/>)", false,
       false, std::nullopt},
      {"unrecognised_passed_over",
       R"(<Entry Type="FillEnabled" Value="maybe"/><Entry Type="FillEnabled" Value="l1"/>)", true,
       false, std::nullopt},
      {"sheet_and_model",
       R"(<Entry Type="FillEnabled" Value="l1"/><Entry Type="FillToDataModelEnabled" Value="l1"/>)",
       true, true, std::nullopt},
      {"model_types_ignore_case",
       R"(<Entry Type="addedToDataModel" Value=" L1 "/><Entry Type="LOADENABLED" Value="yes"/>)",
       true, true, std::nullopt},
      {"start_end_entry_and_prefix", R"(<x:Entry x:Type="FillEnabled" x:Value="true"></x:Entry>)",
       true, false, std::nullopt},
      {"entry_missing_value_ignored", R"(<Entry Type="FillEnabled"/>)", false, false, std::nullopt},
      {"group_id", R"(<Entry Type="QueryGroupID" Value="s0f1b7c2a-1"/>)", false, false,
       "0f1b7c2a-1"},
      {"group_marker_only", R"(<Entry Type="QueryGroupID" Value="s"/>)", false, false,
       std::nullopt},
      {"empty_group_hides_later",
       R"(<Entry Type="QueryGroupID" Value=""/><Entry Type="QueryGroupPath" Value="sG"/>)", false,
       false, std::nullopt},
      {"group_trimmed_then_marker", R"(<Entry Type="querygroup" Value="  SFinance "/>)", false,
       false, "Finance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryMetadata query = only_formula(document(item("Formula", "Section1/Q", c.entries)));
    EXPECT_EQ(query.load_to_sheet, c.sheet);
    EXPECT_EQ(query.load_to_model, c.model);
    // Worked out from the two expected flags, so the table needs no column for it.
    EXPECT_EQ(query.is_connection_only, !c.sheet && !c.model);
    EXPECT_EQ(query.group_path, c.group);
  }
}

TEST(ParseMetadata, Errors) {
  struct Case {
    const char* name;
    std::string section;
    Kind kind;
    std::string detail;  // empty: the reader's message, whatever it says
  };
  const std::string xml = document(item("Formula", "Section1/Q"));
  // The header keeps the full length L while the last XML byte goes, so 8 + L lies exactly one
  // past the end.
  std::string one_past = binary_form(xml);
  one_past.pop_back();
  // The white space row is seven bytes, so it fails like the seven zeros, one short of the header.
  // The UTF-16 row gets past the search for XML by its mark and fails the UTF-8 check. "%C0%AF" is
  // well-formed as escapes, but the two bytes are an overlong form that UTF-8 forbids.
  const Case cases[] = {
      {"white_space_only", "  \r\n\t  ", Kind::XmlError, "metadata XML not found"},
      {"seven_bytes", std::string(7, '\0'), Kind::XmlError, "metadata XML not found"},
      {"length_one_past_end", one_past, Kind::InvalidHeader, "metadata length prefix invalid"},
      {"utf16_with_mark", testing::utf16_of(xml, true, true), Kind::XmlError,
       "metadata is not valid UTF-8"},
      {"formula_without_path",
       document("<Item><ItemLocation><ItemType>Formula</ItemType></ItemLocation></Item>"),
       Kind::XmlError, "Formula item missing ItemPath"},
      {"no_slash", document(item("Formula", "Query")), Kind::XmlError,
       "invalid ItemPath in metadata"},
      {"empty_section", document(item("Formula", "/Query")), Kind::XmlError,
       "invalid ItemPath in metadata"},
      {"lone_percent", document(item("Formula", "Section1/Q%")), Kind::XmlError,
       "invalid percent-encoding in ItemPath"},
      {"one_digit_percent", document(item("Formula", "Section1/Q%2")), Kind::XmlError,
       "invalid percent-encoding in ItemPath"},
      {"non_hex_percent", document(item("Formula", "Section1/%G0")), Kind::XmlError,
       "invalid percent-encoding in ItemPath"},
      {"decoded_not_utf8", document(item("Formula", "Section1/%C0%AF")), Kind::XmlError,
       "invalid UTF-8 in ItemPath"},
      {"malformed", document("<Item>"), Kind::XmlError, ""},
      {"bad_reference", document(item("Formula", "Section1/&nope;")), Kind::XmlError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadata = parse(c.section);
    // Must stop the test here, since error() may be called only on a failed result.
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().kind, c.kind);
    // The wording of the XML reader is left open; it just has to say something.
    if (c.detail.empty())
      EXPECT_FALSE(metadata.error().detail.empty());
    else
      EXPECT_EQ(metadata.error().detail, c.detail);
  }
}

TEST(ParseEntryBool, MarkersCaseAndWhiteSpace) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  // "ll1" shows that a single marker is dropped, "l" that a marker alone is no value, and "2" that
  // a number other than 0 or 1 is no boolean.
  const Case cases[] = {
      {"l1", true},        {"L0", false},         {" l1 ", true},      {"TRUE", true},
      {"yes", true},       {"No", false},         {"lfalse", false},   {"", std::nullopt},
      {"l", std::nullopt}, {"ll1", std::nullopt}, {"2", std::nullopt}, {"maybe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_entry_bool(c.text), c.value);
  }
}

TEST(ReadPermissions, ValuesOrDefaults) {
  const std::string good =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><PermissionList "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<CanEvaluateFuturePackages>true</CanEvaluateFuturePackages>"
      "<FirewallEnabled>false</FirewallEnabled>"
      "<WorkbookGroupType> Organizational </WorkbookGroupType></PermissionList>";
  // Matches the document above: future packages allowed, firewall off, and the group type without
  // the spaces around it.
  const Permissions read{true, false, "Organizational"};
  // Taken from the type itself, so the rows below hold whatever its defaults are.
  const Permissions defaults;
  std::string broken = good;
  // The "<" lands inside the name of the closing tag, just before "st>".
  broken.insert(broken.size() - 3, "<");  // a syntax error after every value was read
  struct Case {
    const char* name;
    std::string section;
    Permissions expected;
  };
  // The byte C0 never occurs in UTF-8, so one at the end spoils the whole section. In the last row
  // "false" is text of P, because the empty element before it does not become the current one.
  const Case cases[] = {
      {"read", good, read},
      {"with_mark", "\xEF\xBB\xBF" + good, read},
      {"empty", "", defaults},
      {"syntax_error_late", broken, defaults},
      {"not_utf8", good + "\xC0", defaults},
      {"unknown_value_passed_over", "<P><FirewallEnabled>maybe</FirewallEnabled></P>", defaults},
      {"empty_group_type_passed_over", "<P><WorkbookGroupType> </WorkbookGroupType></P>", defaults},
      {"empty_element_sets_nothing", "<P><FirewallEnabled/>false</P>", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_permissions(bytes_of(c.section)), c.expected);
  }
}

}  // namespace
}  // namespace gridlark
