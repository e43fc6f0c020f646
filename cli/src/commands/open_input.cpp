#include "cli/src/commands/open_input.h"

#include <malloc.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "cli/src/progress/read_meter.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/readers/excel_open_xml/open_profile.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/readers/package_error/package_error.h"
#include "core/src/readers/pbix/pbix_opener.h"

namespace gridlark {
namespace {

// The reader's error with its typed cause kept in the chain.
CliError opening_error(OpenError& error) {
  if (error.package) {
    std::string text = error.package->message();
    return CliError::of(std::move(*error.package), std::move(text)).context(error.context);
  }
  if (error.io) return CliError::of(error.io, error.io.message()).context(error.context);
  return CliError(error.context);
}

template <class Package>
std::expected<InputPackage, CliError> opened_input(std::expected<Package, OpenError> opened) {
  if (opened) return std::move(*opened);
  return std::unexpected(opening_error(opened.error()));
}

// NEW's open on a thread of its own, into a pool of its own, while this
// thread opens OLD into its pool; then NEW joins that pool with the ids
// opening OLD then NEW gives (see join_workbook). NEW's shared strings are
// indexed by neither pool until then: they are interned as they join, unless
// OLD's archive stores the same table.
std::expected<InputPair, CliError> open_workbook_pair(const std::string& old_path, const std::string& new_path,
                                                      ReadProgress* progress) {
  // An empty task wakes the pool, whose threads then start while the
  // packages' directories are read instead of when the first rows arrive.
  tbb::this_task_arena::enqueue([] {});
  auto new_pool = std::make_unique<StringPool>(StringPool::Use::MergedLater);
  std::vector<std::string> new_perf_lines;
  std::optional<std::expected<WorkbookBeside, OpenError>> new_opened;
  std::thread new_open([&] {
    new_opened.emplace(open_workbook_beside(new_path, "new", *new_pool, new_perf_lines, progress, &old_path));
  });
  std::vector<std::string> old_perf_lines;
  std::expected<WorkbookBeside, OpenError> old_opened = [&] {
    PoolBorrow borrow;
    return open_workbook_beside(old_path, "old", borrow.pool(), old_perf_lines, progress);
  }();
  for (const std::string& line : old_perf_lines) print_perf_line(line);
  new_open.join();
  if (!old_opened) return std::unexpected(opening_error(old_opened.error()));
  for (const std::string& line : new_perf_lines) print_perf_line(line);
  if (!*new_opened) return std::unexpected(opening_error(new_opened->error()));
  std::expected<WorkbookPackage, OpenError> new_workbook = [&] {
    PoolBorrow borrow;
    return join_workbook(std::move(**new_opened), std::move(*new_pool), borrow.pool(), &*old_opened);
  }();
  new_opened.reset();
  new_pool.reset();
  if (!new_workbook) return std::unexpected(opening_error(new_workbook.error()));
  // What reading freed (windows, scan logs, the readers' arenas) goes back
  // to the system before the comparison allocates afresh: kept, it would
  // add to the comparison's peak, since the allocator hands it out mostly
  // to the threads that freed it.
  malloc_trim(0);
  return InputPair{std::move(old_opened->package), std::move(*new_workbook)};
}

// The path names the null device: nothing to read, and nothing that could
// block. An empty regular file is not it, and stays an archive too short to
// open.
bool is_null_device(const std::string& path) {
  struct stat named {};
  struct stat null {};
  return ::stat(path.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::stat("/dev/null", &null) == 0 &&
         named.st_rdev == null.st_rdev;
}

InputPackage empty_input(HostKind kind) {
  if (kind == HostKind::Pbix) return PbixPackage{};
  return WorkbookPackage{};
}

// One side is the null device: the other, `path`, is opened alone, into the
// thread's pool, as it would be first of a pair.
std::expected<InputPair, CliError> open_one_sided(const std::string& path, bool old_present, HostKind kind,
                                                  ProgressCallback* progress) {
  std::optional<ReadMeter> meter;
  if (progress != nullptr) meter.emplace(*progress, 1);
  std::expected<InputPackage, CliError> opened =
      open_input_package(path, kind, old_present ? "old" : "new", meter ? &*meter : nullptr);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (old_present) return InputPair{std::move(*opened), empty_input(kind)};
  return InputPair{empty_input(kind), std::move(*opened)};
}

}  // namespace

std::expected<InputPackage, CliError> open_input_package(const std::string& path, HostKind kind,
                                                         std::string_view label, ReadProgress* progress) {
  if (kind == HostKind::Pbix) return opened_input(open_pbix_package(path, label));
  return opened_input(open_workbook_package(path, label, progress));
}

std::expected<InputPackage, CliError> open_input_listing(const std::string& path, HostKind kind,
                                                         std::string_view label, bool queries) {
  if (kind == HostKind::Pbix) return opened_input(open_pbix_package(path, label));
  return opened_input(open_workbook_listing(path, label, queries));
}

std::expected<InputPair, CliError> open_input_pair(const std::string& old_path, const std::string& new_path,
                                                   HostKind kind, ProgressCallback* progress) {
  if (const bool old_null = is_null_device(old_path); old_null != is_null_device(new_path)) {
    return open_one_sided(old_null ? new_path : old_path, !old_null, kind, progress);
  }
  if (kind == HostKind::Workbook) {
    std::optional<ReadMeter> meter;
    if (progress != nullptr) meter.emplace(*progress, 2);
    return open_workbook_pair(old_path, new_path, meter ? &*meter : nullptr);
  }
  std::expected<InputPackage, CliError> old_input = open_input_package(old_path, kind, "old");
  if (!old_input) return std::unexpected(std::move(old_input.error()));
  std::expected<InputPackage, CliError> new_input = open_input_package(new_path, kind, "new");
  if (!new_input) return std::unexpected(std::move(new_input.error()));
  return InputPair{std::move(*old_input), std::move(*new_input)};
}

}  // namespace gridlark
