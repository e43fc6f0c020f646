// The only object that holds the checkout's path: every other test object
// compiles to the same bytes in every checkout, so the compiler cache serves
// them all.
#include <cstdlib>

#include "core/src/testing/corpus_dir.h"

namespace gridlark::testing {

std::filesystem::path source_dir() { return GRIDLARK_SOURCE_DIR; }

std::filesystem::path corpus_dir() {
  if (const char* dir = std::getenv("GRIDLARK_CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return source_dir() / ".." / "shared" / "corpus";
}

}  // namespace gridlark::testing
