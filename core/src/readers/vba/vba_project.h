// The VBA modules of a macro-enabled workbook, from its "xl/vbaProject.bin"
// part: a compound file whose "VBA" storage holds the compressed `dir`
// stream (code page and module list) and one stream per module, whose
// compressed source starts at the module's text offset.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// What reading one project may cost. The defaults hold every real project
// with room to spare; tests lower them.
struct VbaProjectLimits {
  // The decompressed `dir` stream; one listing the most modules a project
  // can have stays far below this.
  std::uint64_t max_dir_bytes = std::uint64_t{64} << 20;
  // One module's decompressed source (the editor's line limits keep real
  // ones far smaller); a larger source counts as unreadable.
  std::uint64_t max_source_bytes = std::uint64_t{64} << 20;
  // Module stream bytes read plus source bytes decompressed, over all
  // modules: a dir stream can name one stream from thousands of modules, and
  // this keeps the work, and the code kept, within what a real project needs.
  std::uint64_t max_work_bytes = std::uint64_t{256} << 20;
};

// The modules of the project in `bytes` (a compound file), in the order of
// its module list. Each module's name is interned in that order; its code is
// decompressed and decoded by the project's code page (U+FFFD for bytes the
// code page does not map). A module whose source cannot be obtained (no
// stream, a broken sector chain, a bad offset, damaged compressed data, a
// source over max_source_bytes) gets the empty code and the reason in
// `unreadable`, and reading goes on.
// Errors: the display text of why the bytes are not a readable project (not
// a compound file, no "VBA" storage or `dir` stream, a damaged `dir` stream
// or one over max_dir_bytes, more than max_work_bytes of work).
[[nodiscard]] std::expected<std::vector<VbaModule>, std::string> read_vba_project(
    std::string_view bytes, StringPool& pool, const VbaProjectLimits& limits = {});

}  // namespace gridlark
