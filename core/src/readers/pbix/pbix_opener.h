// Opening a Power BI package (.pbix or .pbit) from disk into a PbixPackage:
// its root "DataMashup" part and its "DataModelSchema" model, the whole file
// read under the default container limits. The content types of an Office
// package are not asked for.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"

namespace gridlark {

// `label` ("old", "new" or "input") names the input in the error's context.
// Errors:
//  - "Failed to open {label} file: {path}" over the operating system's error
//    (a missing file, a directory, a FIFO, no permission);
//  - "Failed to parse {label} PBIX/PBIT: {path}" over the PackageError: the
//    archive, the DataMashup, "missing DataMashup at ZIP root" for an archive
//    without any Power BI part, NoDataMashupUseTabularModel when it has them
//    but neither DataMashup nor DataModelSchema, and, for a package without a
//    DataMashup, the DataModelSchema reader's error.
// A package with a DataMashup opens without a model when it has no model
// part; when its DataModelSchema is unreadable, or its only model part is the
// binary DataModel, `model_error` says why its model is not read. Every other
// part is only listed, with the size and CRC-32 the directory records.
[[nodiscard]] std::expected<PbixPackage, OpenError> open_pbix_package(const std::string& path,
                                                                      std::string_view label);

}  // namespace gridlark
