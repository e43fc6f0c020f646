/*
 * Opens both packages within one loan of the thread's string pool, so that the two workbooks
 * intern their strings in the same pool.
 */
#include "core/src/testing/xlsx_pair.h"

#include <gtest/gtest.h>

#include "core/src/model/common/string_pool.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"

namespace gridlark::testing {

std::pair<WorkbookPackage, WorkbookPackage> open_xlsx_pair(std::string_view old_xlsx, std::string_view new_xlsx) {
  return with_thread_string_pool([&](StringPool& pool) {
    auto open = [&](std::string_view bytes) {
      WorkbookPackage package;
      auto zip = open_zip_container(bytes, ContainerLimits{});
      EXPECT_TRUE(zip.has_value());
      // EXPECT_TRUE records the failure and carries on, so this return keeps an empty result from
      // being dereferenced.
      if (!zip) return package;
      auto workbook = open_workbook(*zip, pool);
      EXPECT_TRUE(workbook.has_value());
      if (workbook) package.workbook = std::move(*workbook);
      return package;
    };
    // Braces evaluate left to right: the old package is opened first.
    return std::pair{open(old_xlsx), open(new_xlsx)};
  });
}

}  // namespace gridlark::testing
