/*
 * Runs both path classifiers over tables of paths, setting accepted shapes beside near misses that
 * differ in a single part. A mismatch prints its path and the loop carries on with the remaining
 * rows.
 */
#include "core/src/model/pbip_project/pbip_paths.h"

#include <string>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(PbipPaths, ObjectFilesOfAReportDefinition) {
  struct Case {
    std::string_view path;
    std::string seen;  // "{kind} {name}", empty for none
  };
  // "pages/p1/PAGE.JSON" has the fewest components a page can have, and the visual's path also
  // holds a "pages" folder, so it shows that the folders nearest the file decide.
  const Case cases[] = {
      {"R.Report/definition/pages/p1/page.json", "page p1"},
      {"pages/p1/PAGE.JSON", "page p1"},
      {"R.Report/definition/pages/p1/visuals/v9/visual.json", "visual v9"},
      {"R.Report/definition/bookmarks/Bm 1.bookmark.json", "bookmark Bm 1"},
      {"R.Report/definition/pages/pages.json", ""},
      {"R.Report/definition/bookmarks/bookmarks.json", ""},
      {"R.Report/definition/bookmarks/.bookmark.json", ""},
      {"R.Report/definition/pages/p1/visual.json", ""},  // a visual outside a visuals folder
      {"p1/page.json", ""},
      {"page.json", ""},
      {"R.Report/definition/pages//page.json", ""},
  };
  for (const Case& c : cases) {
    const std::optional<PbirObjectFile> object = pbir_object_file(c.path);
    std::string seen;
    if (object) {
      // Kind and name become one string, so a single comparison covers both, and a missing object
      // stays empty.
      seen = object->kind == PbirObjectKind::Page     ? "page "
             : object->kind == PbirObjectKind::Visual ? "visual "
                                                      : "bookmark ";
      seen += object->name;
    }
    EXPECT_EQ(seen, c.seen) << c.path;
  }
}

TEST(PbipPaths, ModelObjectsOnlyInAModelDefinition) {
  struct Case {
    std::string_view path;
    bool model;
  };
  // The "definition.tmdl" row shows that a folder must match as a whole component, and "src/Other"
  // that a "definition" folder counts only when it comes first or stands in a model folder.
  const Case cases[] = {
      {"src/M.SemanticModel/definition/tables/Sales.tmdl", true},
      {"src/M.SemanticModel/definition/model.tmdl", true},
      {"M.semanticmodel/Definition/relationships.tmdl", true},
      {"Old.Dataset/definition/tables/T.tmdl", true},
      {"definition/tables/T.tmdl", true},  // the scan started at the model folder
      {"src/M.SemanticModel/definition/cultures/pt-BR.tmdl", false},
      {"src/M.SemanticModel/TMDLScripts/Script 1.tmdl", false},
      {"src/M.SemanticModel/definition.tmdl", false},
      {"src/Other/definition/tables/T.tmdl", false},
      {"m.tmdl", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tmdl_holds_model_objects(c.path), c.model) << c.path;
}

}  // namespace
}  // namespace gridlark
