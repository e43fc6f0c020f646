// Where the tests find the shared corpus of real files: $GRIDLARK_CORPUS_DIR
// when set, else the "shared/corpus" folder beside the source tree. Tests
// that read it skip when the folder is absent.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace gridlark::testing {

inline std::filesystem::path corpus_dir() {
  if (const char* dir = std::getenv("GRIDLARK_CORPUS_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return std::filesystem::path(GRIDLARK_SOURCE_DIR) / ".." / "shared" / "corpus";
}

}  // namespace gridlark::testing
