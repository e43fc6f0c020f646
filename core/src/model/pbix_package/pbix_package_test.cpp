/*
 * Checks which entry names make looks_like_pbix accept an archive, with a plain set of names
 * standing in for the container.
 */
#include "core/src/model/pbix_package/pbix_package.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace gridlark {
namespace {

struct Names {
  // The transparent comparator lets contains look up a string_view without building a string.
  std::set<std::string, std::less<>> entries;
  bool contains(std::string_view name) const { return entries.contains(name); }
};

TEST(PbixPackage, PartNamesMarkAPackageOnlyWhenWrittenExactly) {
  EXPECT_TRUE(looks_like_pbix(Names{{"Report/Layout"}}));
  EXPECT_TRUE(looks_like_pbix(Names{{"readme.txt", "DataModelSchema"}}));
  EXPECT_FALSE(looks_like_pbix(Names{{"datamodel", "/DataModel", "Report/layout", "DataModel/"}}));
  EXPECT_FALSE(looks_like_pbix(Names{}));
}

}  // namespace
}  // namespace gridlark
