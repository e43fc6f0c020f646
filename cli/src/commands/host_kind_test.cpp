/*
 * Checks the mapping from path to kind with a table of paths, none of which needs to exist because
 * only the text is examined. The cases cover mixed case, several dots, dots in directories, hidden
 * names, trailing slashes and a stray byte after a known extension.
 */
#include "cli/src/commands/host_kind.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(HostKind, FromLowerCasedExtension) {
  struct Case {
    const char* path;
    HostKind kind;
  };
  constexpr Case kCases[] = {
      {"Q1.XLSX", HostKind::Workbook},
      {"q1.XlSm", HostKind::Workbook},
      {"t.xltx", HostKind::Workbook},
      {"t.xltm", HostKind::Workbook},
      {"b.xlsb", HostKind::Workbook},  // refused later, by the workbook reader
      {"archive.tar.xlsx", HostKind::Workbook},
      {"dir.v2/book.xlsx", HostKind::Workbook},
      {"model.PBIT", HostKind::Pbix},
      {"report.pbix", HostKind::Pbix},
      {".xlsx", HostKind::Unsupported},  // a hidden name, not an extension
      {"dir/.pbix", HostKind::Unsupported},
      {"book.", HostKind::Unsupported},
      {"book", HostKind::Unsupported},
      {"dir/..", HostKind::Unsupported},
      {"book.xlsx/", HostKind::Unsupported},
      {"book.xlsx/inner", HostKind::Unsupported},
      {"data.csv", HostKind::Unsupported},
      {"book.xlsx\xff", HostKind::Unsupported},
  };
  for (const Case& c : kCases) {
    // Names the failing path, since all cases share one expectation line.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(host_kind_from_extension(c.path), c.kind);
  }
}

}  // namespace
}  // namespace gridlark
