// The DataMashups of the shared corpus's files, for integration tests and
// benchmarks: where the corpus is, and the decoded mashup of one file (from
// a workbook's customXml items or a Power BI package's root part).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark::testing {

// GRIDLARK_CORPUS_DIR when set, else the corpus beside the source tree.
std::filesystem::path corpus_dir();

// The files under the query folders of the corpus (pq/, pbixray/, pbit/)
// and calamine/pivots.xlsx, sorted; empty when the corpus is absent.
std::vector<std::filesystem::path> corpus_query_files();

// The mashup of one file, none when it carries no DataMashup or is no ZIP
// archive; an error text when its mashup cannot be read.
std::expected<std::optional<DataMashup>, std::string> read_corpus_mashup(
    const std::filesystem::path& path);

}  // namespace gridlark::testing
