// Where the tests find the checkout they were built from, and the shared
// corpus of real files: GRIDLARK_CORPUS_DIR when it is set, else the folder
// beside the source tree. Tests that read the corpus skip when the file they
// need is absent.
#pragma once

#include <filesystem>

namespace gridlark::testing {

std::filesystem::path source_dir();
std::filesystem::path corpus_dir();

}  // namespace gridlark::testing
