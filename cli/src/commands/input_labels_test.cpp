/*
 * Checks the final component against a table of paths with and without a name, then checks that
 * the labels keep both paths byte for byte even where a name is withheld.
 */
#include "cli/src/commands/input_labels.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(InputLabels, FinalComponent) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"C:\\a\\old.xlsx", "old.xlsx"},
      {"new.xlsx", "new.xlsx"},
      {"dir/x.xlsx/", "x.xlsx"},
      {"a\\b.xlsx\\\\", "b.xlsx"},
      {"a/b.xlsx/.", "b.xlsx"},
      {"C:old.xlsx", "old.xlsx"},
      {"\\\\server\\share\\in.xlsx", "in.xlsx"},
      {"..x", "..x"},
      // No name: roots, drives, shares, a trailing "..", nothing at all.
      {"/", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"\\\\server\\share\\", std::nullopt},
      {"a/..", std::nullopt},
      {"..", std::nullopt},
      {"a/../", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the path into the failure output, since all rows share one expectation.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_path_component(c.path), c.name);
  }
}

TEST(InputLabels, PathsStayUnchangedAndNamesMustBeUtf8) {
  // The byte 0xFF occurs in no valid UTF-8, so the new name is dropped. The hex escape ends at the
  // dot, which is no hex digit.
  const InputLabels labels = input_labels("C:\\a\\old.xlsx", "dir/\xff.xlsx");
  EXPECT_EQ(labels.old_path, "C:\\a\\old.xlsx");
  EXPECT_EQ(labels.new_path, "dir/\xff.xlsx");
  EXPECT_EQ(labels.old_name, "old.xlsx");
  EXPECT_EQ(labels.new_name, std::nullopt);
}

}  // namespace
}  // namespace gridlark
