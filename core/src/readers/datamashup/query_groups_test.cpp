/*
 * Checks the group paths of both list forms, first straight from read_query_group_paths and then
 * through parse_metadata, where they replace the ids held by queries. binary_list writes the
 * binary layout and returns it as an entry value, marker and Base64 included, so it has to agree
 * with BinaryList field by field.
 */
#include "core/src/readers/datamashup/query_groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/readers/datamashup/metadata.h"
#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

// One group of the binary list; `guid` holds the 16 stored bytes.
struct BinaryGroup {
  std::string guid;
  std::string name;
  std::string parent_guid;  // empty for a group at the root
};

void put_u32(std::string& out, std::uint32_t value) {
  // Low byte first: 258 becomes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string binary_list(const std::vector<BinaryGroup>& groups) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(groups.size()));
  std::uint32_t order = 0;
  for (const BinaryGroup& group : groups) {
    // The reader skips this field, so any value would do.
    put_u32(out, 0);
    out += group.guid;
    // A single length byte holds only for names under 128 bytes; from there on the top bit would
    // announce another byte.
    out.push_back(static_cast<char>(group.name.size()));
    out += group.name;
    out.push_back('\0');  // no description
    // The flag must match what follows: 1 calls for the parent's 16 bytes, 0 for none.
    out.push_back(group.parent_guid.empty() ? '\0' : '\1');
    out += group.parent_guid;
    put_u32(out, order++);
  }
  return "s" + testing::base64_of(out);
}

// Stored bytes 81 85 56 15 11 6e f7 42 94 37 45 9c b8 3b d8 ba are the id
// 15568581-6e11-42f7-9437-459cb83bd8ba.
const std::string kGuidA("\x81\x85\x56\x15\x11\x6e\xf7\x42\x94\x37\x45\x9c\xb8\x3b\xd8\xba", 16);
// All sixteen bytes are equal, so the reordering of the fields does not show in this id; kGuidA is
// the one that tests it.
const std::string kGuidB(16, '\x0b');
const std::string kIdA = "15568581-6e11-42f7-9437-459cb83bd8ba";
const std::string kIdB = "0b0b0b0b-0b0b-0b0b-0b0b-0b0b0b0b0b0b";

TEST(QueryGroups, ReadsBothFormsIntoPathsOfNames) {
  // The child names its parent "g1" while the list says "G1", so the path is found only if both
  // are lowered.
  const std::string json_form =
      "s[{&quot;id&quot;:&quot;G1&quot;,&quot;name&quot;:&quot;Sales &amp; Co&quot;,&quot;parentId&quot;:null},"
      "{&quot;id&quot;:&quot;g2&quot;,&quot;name&quot;:&quot;Monthly&quot;,&quot;parentId&quot;:&quot;g1&quot;}]";
  const std::string full = binary_list({{kGuidA, "Catalog", ""}, {kGuidB, "Users", kGuidA}});
  // The full list is 86 bytes, so its last four Base64 characters hold two bytes; cutting them
  // leaves the final order field short and the whole list unread. In the loop row a and b lose
  // their paths, while c, outside the loop, keeps its own.
  const struct {
    const char* name;
    std::string value;
    QueryGroupPaths paths;
  } cases[] = {
      {"json, references decoded, ids in any case", json_form, {{"g1", "Sales & Co"}, {"g2", "Sales & Co/Monthly"}}},
      {"binary", full, {{kIdA, "Catalog"}, {kIdB, "Catalog/Users"}}},
      {"binary with a parent it lacks", binary_list({{kGuidB, "Users", kGuidA}}), {}},
      {"binary cut short", full.substr(0, full.size() - 4), {}},
      {"json loop", R"(s[{"id":"a","name":"A","parentId":"b"},{"id":"b","name":"B","parentId":"a"},
                       {"id":"c","name":"C","parentId":null}])",
       {{"c", "C"}}},
      {"json not a list", R"(s{"id":"a","name":"A"})", {}},
      {"json entry without a name", R"(s[{"id":"a"}])", {}},
      {"neither form", "snot a list", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_query_group_paths(c.value), c.paths);
  }
}

TEST(QueryGroups, MetadataNamesTheGroupsItResolves) {
  // The list sits in an item that is no formula. A writes its id in upper case, C names an id the
  // list lacks, and D has no group entry.
  const std::string metadata =
      "<LocalPackageMetadataFile><Items><Item><ItemLocation><ItemType>AllFormulas</ItemType><ItemPath/>"
      "</ItemLocation><StableEntries><Entry Type=\"QueryGroups\" Value=\"" +
      binary_list({{kGuidA, "Catalog", ""}, {kGuidB, "Users", kGuidA}}) + "\"/></StableEntries></Item>" +
      testing::metadata_item("Section1/A", {{"QueryGroupID", "s" + std::string("15568581-6E11-42F7-9437-459CB83BD8BA")}}) +
      testing::metadata_item("Section1/B", {{"QueryGroupID", "s" + kIdB}}) +
      testing::metadata_item("Section1/C", {{"QueryGroupID", "sunknown"}}) +
      testing::metadata_item("Section1/D", {}) + "</Items></LocalPackageMetadataFile>";
  const std::expected<MashupMetadata, DataMashupError> read = parse_metadata(testing::bytes_of(metadata));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->formulas.size(), 4u);
  EXPECT_EQ(read->formulas[0].group_path, "Catalog");
  EXPECT_EQ(read->formulas[1].group_path, "Catalog/Users");
  // Unresolved, so the id stays, without its "s" marker.
  EXPECT_EQ(read->formulas[2].group_path, "unknown");
  EXPECT_EQ(read->formulas[3].group_path, std::nullopt);
}

}  // namespace
}  // namespace gridlark
