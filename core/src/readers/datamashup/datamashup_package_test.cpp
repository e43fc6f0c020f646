#include "core/src/readers/datamashup/datamashup_package.h"

#include <gtest/gtest.h>

#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::bytes_of;
using testing::ZipEntry;
using testing::ZipWriter;
using Kind = DataMashupError::Kind;

constexpr const char* kPackageXml = "<?xml version=\"1.0\"?><Package/>";
constexpr const char* kSection = "section Section1;\r\nshared Q = 1;";
constexpr std::uint64_t kPartLimit = 104857600;

ZipWriter required_parts() {
  return std::move(
      ZipWriter().add("Config/Package.xml", kPackageXml).add("Formulas/Section1.m", kSection));
}

std::expected<PackageParts, DataMashupError> parse(const ZipWriter& zip,
                                                   ContainerLimits limits = {}) {
  return parse_package_parts(bytes_of(zip.finish()), limits);
}

// An embedded package archive whose section document is `section`.
std::string package_archive(std::string section) {
  return ZipWriter().add("Formulas/Section1.m", std::move(section)).finish();
}

ZipEntry lying(std::string name, std::uint64_t recorded_size) {
  return ZipEntry{.name = std::move(name), .data = "x", .recorded_size = recorded_size};
}

TEST(ParsePackageParts, ReadsRequiredPartsAndEmbeddedSections) {
  ZipWriter zip;
  zip.add("Config/", "")
      .add("Config/Package.xml", std::string("\xEF\xBB\xBF") + kPackageXml)
      .add("Formulas/Section1.m", std::string("\xEF\xBB\xBF") + kSection)
      .add("[Content_Types].xml", "<Types/>")
      .add("Content/x/Formulas/Section1.m", "section X;")
      .add("Content/y.package", package_archive("\xEF\xBB\xBFsection Y;"), false)
      .add("Content/notes.txt", "neither an archive nor a section")
      .add("Content/z.package", ZipWriter().add("Other.m", "").finish());
  auto parts = parse(zip);
  ASSERT_TRUE(parts) << parts.error().debug();
  // Two entries of one name could read differently elsewhere: refused.
  ZipWriter twice = zip;
  twice.add("Content/x/Formulas/Section1.m", "section X2;");
  EXPECT_EQ(parse(twice).error().debug(), "FramingInvalid");
  EXPECT_EQ(parts->package_xml, std::string("\xEF\xBB\xBF") + kPackageXml);
  EXPECT_EQ(parts->main_section, kSection);
  const std::vector<EmbeddedContent> expected = {{"Content/x", "section X;"},
                                                 {"Content/y.package", "section Y;"}};
  EXPECT_EQ(parts->embedded_contents, expected);
}

TEST(ParsePackageParts, NormalisesPartPaths) {
  ZipWriter zip;
  zip.add("//Config/Package.xml", kPackageXml).add("\\Formulas\\Section1.m", kSection);
  auto parts = parse(zip);
  ASSERT_TRUE(parts) << parts.error().debug();
  EXPECT_EQ(parts->main_section, kSection);

  EXPECT_EQ(normalize_mashup_part_path("/\\/Content\\a//b/../c"), "Content/a//b/../c");
  // Case is kept, so this is not the main section.
  ZipWriter upper;
  upper.add("Config/Package.xml", kPackageXml).add("formulas/section1.m", kSection);
  EXPECT_EQ(parse(upper).error(), DataMashupError::framing_invalid());
}

TEST(ParsePackageParts, MissingOrBrokenRequiredPartsAreFramingErrors) {
  ZipEntry lying_section{.name = "Formulas/Section1.m", .data = kSection, .recorded_size = 3};
  struct Case {
    const char* name;
    std::string archive;
  };
  const Case cases[] = {
      {"not_a_zip", "PK but not really"},
      {"no_package_xml", ZipWriter().add("Formulas/Section1.m", kSection).finish()},
      {"no_section", ZipWriter().add("Config/Package.xml", kPackageXml).finish()},
      {"section_not_utf8", ZipWriter()
                               .add("Config/Package.xml", kPackageXml)
                               .add("Formulas/Section1.m", "\xC0\xAF")
                               .finish()},
      // A directory whose recorded size is smaller than the data.
      {"section_size_lies",
       ZipWriter().add("Config/Package.xml", kPackageXml).add(lying_section).finish()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = parse_package_parts(bytes_of(c.archive), ContainerLimits{});
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), DataMashupError::framing_invalid());
  }
}

TEST(ParsePackageParts, EntryCountLimit) {
  ZipWriter at_limit = required_parts();
  for (int n = 0; n < 9998; ++n) at_limit.add("Content/f" + std::to_string(n), "", false);
  EXPECT_TRUE(parse(at_limit));
  at_limit.add("Content/one-too-many", "", false);
  EXPECT_EQ(parse(at_limit).error(), DataMashupError::inner_too_many_entries(10001, 10000));

  // The same limit holds inside an embedded package archive.
  ZipWriter nested;
  for (int n = 0; n < 4; ++n) nested.add("f" + std::to_string(n), "", false);
  ZipWriter zip = required_parts();
  zip.add("Content/big.package", nested.finish());
  EXPECT_EQ(parse(zip, ContainerLimits{.max_entries = 3}).error(),
            DataMashupError::inner_too_many_entries(4, 3));
}

TEST(ParsePackageParts, SizeLimitsUseRecordedSizes) {
  // Limits refuse parts before they are read, so sizes that the directory
  // only claims are enough at the default limits.
  ZipWriter big_section;
  big_section.add("Config/Package.xml", kPackageXml)
      .add(lying("Formulas/Section1.m", kPartLimit + 1));
  EXPECT_EQ(parse(big_section).error(), DataMashupError::inner_part_too_large(
                                            "Formulas/Section1.m", kPartLimit + 1, kPartLimit));
  ZipWriter nested_big = required_parts();
  nested_big.add("Content/y.package",
                 ZipWriter().add(lying("Formulas/Section1.m", kPartLimit + 1)).finish());
  EXPECT_EQ(parse(nested_big).error(),
            DataMashupError::inner_part_too_large("Content/y.package/Formulas/Section1.m",
                                                  kPartLimit + 1, kPartLimit));
}

TEST(ParsePackageParts, OneRunningTotalCoversNestedSections) {
  // Parts that pass the total limit are read, and a read allocates what the
  // directory claims, so the total is shown at a smaller scale.
  const ContainerLimits limits{.max_part_uncompressed_bytes = 1000,
                               .max_total_uncompressed_bytes = 5242};
  ZipWriter six_contents = required_parts();
  for (int n = 0; n < 6; ++n) six_contents.add(lying("Content/c" + std::to_string(n), 1000));
  EXPECT_EQ(parse(six_contents, limits).error(), DataMashupError::inner_total_too_large(5242));

  // Six nested sections of 1000 bytes from archives of a few bytes each:
  // counting only the outer entries would let nesting multiply the limit.
  ZipWriter nested_total = required_parts();
  for (int n = 0; n < 6; ++n)
    nested_total.add("Content/p" + std::to_string(n) + ".package",
                     ZipWriter().add(lying("Formulas/Section1.m", 1000)).finish());
  EXPECT_EQ(parse(nested_total, limits).error(), DataMashupError::inner_total_too_large(5242));

  // A total exactly at the limit is accepted; the lying contents are then
  // dropped as unreadable.
  const std::uint64_t required = std::string(kPackageXml).size() + std::string(kSection).size();
  ZipWriter exact = required_parts();
  for (int n = 0; n < 4; ++n) exact.add(lying("Content/c" + std::to_string(n), 1000));
  exact.add(lying("Content/last", 1000 - required));
  auto parts = parse(exact, ContainerLimits{.max_part_uncompressed_bytes = 1000,
                                            .max_total_uncompressed_bytes = 5000});
  ASSERT_TRUE(parts) << parts.error().debug();
  EXPECT_TRUE(parts->embedded_contents.empty());
}

}  // namespace
}  // namespace gridlark
