/*
 * Exercises the ZIP container on archives that ZipWriter builds in memory, including entries whose
 * recorded size, checksum, method or header is deliberately wrong. A typical test writes entries,
 * opens them through open_ok, then reads by name and compares the bytes or the error's fields. The
 * running totals live in the opened container, so where a test reads several parts, their order
 * decides what is expected. The last two tests go through files in the temporary directory,
 * because the Io and EncryptedPackage kinds are checked on the path that opens a file.
 */
#include "core/src/readers/container/zip_container.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::ZipEntry;
using testing::ZipWriter;
using Kind = ContainerError::Kind;

ZipContainer open_ok(const ZipWriter& writer, ContainerLimits limits = {}) {
  auto zip = open_zip_container(writer.finish_bytes(), limits);
  if (!zip) ADD_FAILURE() << zip.error().debug();
  return std::move(*zip);
}

// Whole texts are compared, so any change to a code, a word or the punctuation of a message fails
// here. The zip, zip_read and file_not_found errors all carry code 002, so the code alone does not
// tell these kinds apart.
TEST(ContainerError, TextsCarryTheirCodesAndFields) {
  struct Case {
    ContainerError error;
    const char* text;
  };
  // The sizes sit one past their limits, as with 10001 entries against 10000. total_too_large
  // takes only the limit, which is why its text says "would exceed" and gives no size reached.
  const Case cases[] = {
      {ContainerError::io_error(std::make_error_code(std::errc::permission_denied)),
       "[CSIGHT_CTR_001] I/O error: Permission denied. Suggestion: check the file path and "
       "permissions."},
      {ContainerError::zip("boom"),
       "[CSIGHT_CTR_002] ZIP error: boom. Suggestion: verify the file is a valid .xlsx and not "
       "corrupt."},
      {ContainerError::not_zip(),
       "[CSIGHT_CTR_003] not a ZIP container. Suggestion: verify the input is a ZIP-based .xlsx "
       "file."},
      {ContainerError::not_opc(),
       "[CSIGHT_CTR_004] not an OPC package (missing [Content_Types].xml). Suggestion: verify the "
       "file is a valid .xlsx workbook."},
      {ContainerError::too_many_entries(10001, 10000),
       "[CSIGHT_CTR_005] archive has too many entries: 10001 (limit: 10000). Suggestion: possible "
       "ZIP bomb; increase limits only for trusted files."},
      {ContainerError::part_too_large("xl/a.xml", 104857601, 104857600),
       "[CSIGHT_CTR_006] part 'xl/a.xml' is too large: 104857601 bytes (limit: 104857600 bytes). "
       "Suggestion: possible ZIP bomb; increase limits only for trusted files."},
      {ContainerError::total_too_large(524288000),
       "[CSIGHT_CTR_007] total uncompressed size exceeds limit: would exceed 524288000 bytes. "
       "Suggestion: possible ZIP bomb; increase limits only for trusted files."},
      {ContainerError::zip_read("xl/a.xml", "bad crc"),
       "[CSIGHT_CTR_002] failed to read ZIP entry 'xl/a.xml': bad crc. Suggestion: the file may "
       "be corrupt or truncated."},
      {ContainerError::file_not_found("xl/a.xml"),
       "[CSIGHT_CTR_002] file not found in archive: xl/a.xml. Suggestion: the file may be corrupt "
       "or incomplete."},
      {ContainerError::encrypted_package(),
       "[CSIGHT_CTR_008] the file is encrypted (an OLE compound file holding an EncryptedPackage stream); it "
       "cannot be read without its key. Suggestion: remove the sensitivity label or save an unencrypted copy."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.debug());
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(ZipContainer, ShortOrForeignBytesAreNotAZipContainer) {
  // The lengths surround the 22-byte minimum: 21 bytes fall one short, while 22 zero bytes pass a
  // length check and must be refused for having no directory. The count constructor is needed for
  // the zeros, since a literal would end at its first null.
  const std::string cases[] = {"", "just some text that is long enough to pass 22 bytes",
                               std::string(21, 'P'), std::string(22, '\0')};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    auto zip = open_zip_container(std::string_view(bytes), ContainerLimits{});
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind, Kind::NotZipContainer);
  }
}

TEST(ZipContainer, ReadsStoredAndDeflatedEntriesByExactName) {
  ZipWriter w;
  // The third argument turns deflating off, so one entry is stored and the other compressed. The
  // total counts uncompressed bytes either way: 6 + 5000 = 5006.
  w.add("A.txt", "stored", false).add("dir/b.xml", std::string(5000, 'x'));
  ZipContainer zip = open_ok(w);
  EXPECT_EQ(zip.entry_count(), 2u);
  EXPECT_EQ(zip.read_part_limited("A.txt").value(), "stored");
  EXPECT_EQ(zip.read_part_limited("dir/b.xml").value(), std::string(5000, 'x'));
  EXPECT_EQ(zip.total_read(), 5006u);

  // A name differing only in case is not found by the exact read, and the error keeps the name as
  // it was asked for. The failed read must leave the total at 5006.
  auto missing = zip.read_part_limited("A.TXT");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::FileNotFound);
  EXPECT_EQ(missing.error().path, "A.TXT");
  EXPECT_EQ(zip.total_read(), 5006u);
  EXPECT_FALSE(zip.contains("a.txt"));
  EXPECT_TRUE(zip.contains("A.txt"));
}

TEST(ZipContainer, EntryCountLimitIsInclusive) {
  ContainerLimits limits;
  limits.max_entries = 10000;
  ZipWriter w;
  // Empty stored entries keep the archive small, since only their number matters here.
  for (int n = 0; n < 10000; ++n) w.add("e" + std::to_string(n), "", false);
  EXPECT_TRUE(open_zip_container(w.finish_bytes(), limits));
  // The writer can be finished again after more entries are added, so the second archive holds the
  // same 10000 entries plus one. The error reports the count found, 10001, beside the limit.
  w.add("one_more", "", false);
  auto zip = open_zip_container(w.finish_bytes(), limits);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().kind, Kind::TooManyEntries);
  EXPECT_EQ(zip.error().size, 10001u);
  EXPECT_EQ(zip.error().limit, 10000u);
}

// Both limits are checked from each side: a part of 100 bytes passes and 101 fails, a total of 500
// passes and 600 fails.
TEST(ZipContainer, PartAndTotalLimitsAreInclusiveAndFailuresCountNothing) {
  ContainerLimits limits{.max_entries = 100, .max_part_uncompressed_bytes = 100,
                         .max_total_uncompressed_bytes = 500};
  ZipWriter w;
  for (int n = 0; n < 6; ++n) w.add("p" + std::to_string(n), std::string(100, 'a' + n));
  w.add("big", std::string(101, 'b'));
  ZipContainer zip = open_ok(w, limits);

  // The oversized part is tried first to show that a refusal counts nothing. Had its 101 bytes
  // been added, the fifth good part would bring the total to 601 and be refused below.
  auto big = zip.read_part_limited("big");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, Kind::PartTooLarge);
  EXPECT_EQ(big.error().path, "big");
  EXPECT_EQ(big.error().size, 101u);
  EXPECT_EQ(big.error().limit, 100u);

  for (int n = 0; n < 5; ++n) ASSERT_TRUE(zip.read_part_limited("p" + std::to_string(n)));
  EXPECT_EQ(zip.total_read(), 500u);
  // The total stands at exactly 500, so 100 more bytes would make 600. The part is within its own
  // limit, which leaves the total as the only reason to refuse it.
  auto sixth = zip.read_part_limited("p5");
  ASSERT_FALSE(sixth);
  EXPECT_EQ(sixth.error().kind, Kind::TotalTooLarge);
  EXPECT_EQ(sixth.error().limit, 500u);
  EXPECT_EQ(zip.total_read(), 500u);
}

// Parts read whole bound memory and keep 100 MiB / 500 MiB; streamed parts
// (worksheets) bound only time and have limits and a total of their own.
TEST(ZipContainer, StreamedPartsHaveLimitsAndATotalOfTheirOwn) {
  // Pins the defaults: 100 MiB and 500 MiB for whole reads, 4 GiB and 16 GiB for streams. The
  // streamed limits do not fit in 32 bits, so sizes and totals must stay 64 bits wide.
  const ContainerLimits defaults;
  EXPECT_EQ(defaults.max_part_uncompressed_bytes, 104857600u);
  EXPECT_EQ(defaults.max_total_uncompressed_bytes, 524288000u);
  EXPECT_EQ(defaults.max_streamed_part_uncompressed_bytes, 4294967296u);
  EXPECT_EQ(defaults.max_streamed_total_uncompressed_bytes, 17179869184u);

  // The streamed part limit is ten times the whole one, so "edge" with 1000 bytes can be streamed
  // but not read whole. The streamed total has room for exactly three such parts.
  const ContainerLimits limits{.max_entries = 100, .max_part_uncompressed_bytes = 100,
                               .max_total_uncompressed_bytes = 500,
                               .max_streamed_part_uncompressed_bytes = 1000,
                               .max_streamed_total_uncompressed_bytes = 3000};
  ZipWriter w;
  w.add("edge", std::string(1000, 'e')).add("over", std::string(1001, 'o'));
  w.add("small", std::string(100, 's'));
  ZipContainer zip = open_ok(w, limits);
  // Drains the part to its end, because its size joins the streamed total only then and errors of
  // the read itself come from read_some. Errors found before reading come from stream_part, and
  // both kinds are returned alike.
  auto stream_all = [&](const char* name) -> std::expected<void, ContainerError> {
    auto part = zip.stream_part(name);
    if (!part) return std::unexpected(part.error());
    std::string out;
    while (!part->ended()) {
      if (auto n = part->read_some(out, 4096); !n) return std::unexpected(n.error());
    }
    return {};
  };
  // The two totals are those expected after the step, whether it succeeded or not. The limit is
  // compared only when an error is expected, so it is 0 in the other rows.
  struct Step {
    const char* what;
    const char* name;
    bool streamed;
    std::optional<Kind> error;
    std::uint64_t limit;
    std::uint64_t total_read;
    std::uint64_t total_streamed;
  };
  // The rows share one container and cannot be reordered, since each builds on the totals left
  // before it. Three streams of "edge" give 1000, 2000 and 3000, and a fourth would give 4000. In
  // the last row 100 bytes are far below the part limit, yet 3000 + 100 is over the total.
  const Step steps[] = {
      {"a streamed part of exactly the limit", "edge", true, std::nullopt, 0, 0, 1000},
      {"one byte more", "over", true, Kind::PartTooLarge, 1000, 0, 1000},
      {"too large to read whole", "edge", false, Kind::PartTooLarge, 100, 0, 1000},
      {"read whole beside the streamed total", "small", false, std::nullopt, 0, 100, 1000},
      {"streamed total reaches its limit", "edge", true, std::nullopt, 0, 100, 2000},
      {"exactly the streamed total", "edge", true, std::nullopt, 0, 100, 3000},
      {"past the streamed total", "edge", true, Kind::TotalTooLarge, 3000, 100, 3000},
      {"whole reads keep their own total", "small", false, std::nullopt, 0, 200, 3000},
      {"a small part streamed past the total", "small", true, Kind::TotalTooLarge, 3000, 200, 3000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::optional<ContainerError> error;
    if (step.streamed) {
      if (auto r = stream_all(step.name); !r) error = r.error();
    } else if (auto r = zip.read_part_limited(step.name); !r) {
      error = r.error();
    }
    // Must be fatal: once it holds, an error present means step.error has a value, so
    // dereferencing it below is valid.
    ASSERT_EQ(error.has_value(), step.error.has_value()) << (error ? error->debug() : "");
    if (error) {
      EXPECT_EQ(error->kind, *step.error);
      EXPECT_EQ(error->limit, step.limit);
    }
    EXPECT_EQ(zip.total_read(), step.total_read);
    EXPECT_EQ(zip.total_streamed(), step.total_streamed);
  }
}

// A recorded size is only a claim; the bounded read holds every entry to it.
TEST(ZipContainer, BoundedReadRefusesEntriesThatBreakTheirHeaders) {
  // reason_part needs only to occur somewhere in the error's reason, so the wording around it may
  // change without failing the test.
  struct Case {
    const char* name;
    ZipEntry entry;
    const char* reason_part;
  };
  const std::string body(4000, 'z');
  // Each row damages one property of an otherwise good entry. With 4000 bytes of data, a record of
  // 10 must stop the read for yielding too much and a record of 5000 for yielding too little. The
  // understated size is tried both deflated and stored, so the bound is shown to hold without
  // inflating too.
  const Case cases[] = {
      {"understated size (bomb)", {.name = "x", .data = body, .recorded_size = 10},
       "more data than its recorded 10 bytes"},
      {"overstated size", {.name = "x", .data = body, .recorded_size = 5000},
       "ends after 4000 of its recorded 5000 bytes"},
      {"stored understated size",
       {.name = "x", .data = body, .deflate = false, .recorded_size = 10},
       "more data than its recorded 10 bytes"},
      {"checksum mismatch", {.name = "x", .data = body, .recorded_crc = 1234}, "CRC"},
      {"encrypted", {.name = "x", .data = body, .encrypted_flag = true},
       "Password required to decrypt file"},
      {"bad local header", {.name = "x", .data = body, .bad_local_signature = true},
       "Invalid local file header"},
      {"bzip2 method", {.name = "x", .data = body, .recorded_method = 12},
       "Compression method not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipWriter w;
    // The sound second entry is read after the failure to show that one bad entry does not spoil
    // the container.
    w.add(c.entry).add("ok", "fine");
    // Opening must succeed for every row, so these defects are reported by the read of the entry
    // and not by the open.
    ZipContainer zip = open_ok(w);
    auto read = zip.read_part_limited("x");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::ZipRead) << read.error().debug();
    EXPECT_EQ(read.error().path, "x");
    EXPECT_NE(read.error().reason.find(c.reason_part), std::string::npos)
        << read.error().reason;
    EXPECT_EQ(zip.total_read(), 0u);
    EXPECT_EQ(zip.read_part_limited("ok").value(), "fine");
  }
}

TEST(ZipContainer, ContentTypesCheckReadsNothing) {
  struct Case {
    const char* name;
    ZipEntry entry;
    Kind kind;
    const char* reason;
  };
  // The absent case uses a name that merely starts with the wanted one, so a prefix match would
  // wrongly pass. Encryption and a bad local header give Zip here, whereas reading such an entry
  // gives ZipRead.
  const Case cases[] = {
      {"absent", {.name = "[Content_Types].xml.bak", .data = "<Types/>"}, Kind::NotOpcPackage, ""},
      {"encrypted", {.name = "[Content_Types].xml", .data = "<Types/>", .encrypted_flag = true},
       Kind::Zip, "unsupported Zip archive: Password required to decrypt file"},
      {"bad local header",
       {.name = "[Content_Types].xml", .data = "<Types/>", .bad_local_signature = true},
       Kind::Zip, "invalid Zip archive: Invalid local file header"},
      {"too large", {.name = "[Content_Types].xml", .data = std::string(65, 'x')},
       Kind::PartTooLarge, ""},
  };
  // At 64 bytes, the 65-byte entry is refused and the 64-byte entries further down are accepted.
  // The contents are plain filler, which is enough because the check looks at the recorded size
  // and not at the data.
  ContainerLimits limits{.max_part_uncompressed_bytes = 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZipWriter w;
    w.add(c.entry).add("xl/workbook.xml", "<workbook/>");
    ZipContainer zip = open_ok(w, limits);
    auto check = zip.check_content_types();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, c.kind);
    EXPECT_EQ(check.error().reason, c.reason);
    if (c.kind == Kind::PartTooLarge) {
      EXPECT_EQ(check.error().path, "[Content_Types].xml");
      EXPECT_EQ(check.error().size, 65u);
      EXPECT_EQ(check.error().limit, 64u);
    }
  }
  // The lower-case spelling must be found too, since the check looks the part up as a package
  // name. A total of 0 afterwards shows that a successful check counts nothing.
  for (const char* name : {"[Content_Types].xml", "[content_types].xml"}) {
    SCOPED_TRACE(name);
    ZipWriter w;
    w.add(name, std::string(64, 'x'));
    ZipContainer zip = open_ok(w, limits);
    EXPECT_TRUE(zip.check_content_types());
    EXPECT_EQ(zip.total_read(), 0u);
  }
}

// Part names compare ignoring ASCII case, with "\\" read as "/"; an exact
// name wins, and a name two entries match is refused rather than guessed.
TEST(ZipContainer, PackageEntryNamesFoldCaseAndBackslashes) {
  // Names differing only in case are refused when the archive opens; a
  // separator written "\\" can still make two entries match.
  ZipWriter w;
  // Two pairs fold to the same name: "xl/workbook.xml" with "xl\Workbook.xml", and "xl/a.xml" with
  // "XL\A.XML". "xl\SharedStrings.xml" has no rival, so any case or separator may reach it.
  w.add("xl\\SharedStrings.xml", "s", false)
      .add("xl/workbook.xml", "exact", false)
      .add("xl\\Workbook.xml", "other case", false)
      .add("xl/a.xml", "a", false)
      .add("XL\\A.XML", "A", false)
      .add("xl/\xc3\x84.xml", "non-ASCII", false);
  ZipContainer zip = open_ok(w);
  struct Case {
    const char* asked;
    const char* found;  // nullptr: refused as ambiguous
  };
  // Asking for "xl/workbook.xml" finds its exact entry although a second one folds alike, while
  // "xl/WORKBOOK.XML" has no exact entry and two folded matches, so it is refused. The bytes C3 84
  // and C3 A4 are the upper and lower case of one letter in UTF-8, and they must stay distinct.
  const Case cases[] = {
      {"xl/sharedStrings.xml", "xl\\SharedStrings.xml"},
      {"xl/workbook.xml", "xl/workbook.xml"},
      {"xl/WORKBOOK.XML", nullptr},
      {"xl/a.xml", "xl/a.xml"},
      {"Xl/a.Xml", nullptr},
      {"xl/\xc3\xa4.xml", "xl/\xc3\xa4.xml"},  // only ASCII folds: not found, asked name kept
      {"missing.xml", "missing.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    auto name = zip.package_entry_name(c.asked);
    if (c.found == nullptr) {
      ASSERT_FALSE(name);
      EXPECT_EQ(name.error().kind, Kind::Zip);
      continue;
    }
    ASSERT_TRUE(name) << name.error().debug();
    EXPECT_EQ(*name, c.found);
  }
  EXPECT_EQ(zip.read_package_part("XL/SHAREDSTRINGS.XML").value(), "s");
  EXPECT_EQ(zip.read_part_limited("xl/sharedStrings.xml").error().kind, Kind::FileNotFound)
      << "the whole read itself stays exact";
  // A name that resolves to nothing is passed on unchanged, so the error of the read names the
  // part the caller asked for.
  EXPECT_EQ(zip.read_package_part("missing.xml").error().path, "missing.xml");
}

TEST(ZipContainer, OpensFromAFileAndReportsIoErrors) {
  const auto path = std::filesystem::temp_directory_path() / "gridlark_zip_container_test.zip";
  {
    // The inner block closes the stream, so the whole archive is on disk before it is opened.
    std::ofstream out(path, std::ios::binary);
    out << ZipWriter().add("a", "b").finish();
  }
  auto zip = open_zip_container_file(path, ContainerLimits{});
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read_part_limited("a").value(), "b");
  // Removing the file also sets up the next check, which opens the same path and expects the Io
  // kind.
  std::filesystem::remove(path);

  auto missing = open_zip_container_file(path, ContainerLimits{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Io);
}

// An encrypted package is a compound file listing an EncryptedPackage
// stream; any other file that is not an archive, compound files included,
// stays "not a ZIP container".
TEST(ZipContainer, EncryptedPackagesAreToldApartFromOtherFilesThatAreNoArchive) {
  using testing::compound_file;
  // Only a stream named EncryptedPackage counts. In the third row the name belongs to a storage
  // with a stream inside, and in the fourth the compound file signature is followed by nothing but
  // zeros, so neither the name nor the signature is enough by itself.
  const struct {
    const char* what;
    std::string bytes;
    Kind kind;
  } cases[] = {
      {"encrypted", compound_file({{"EncryptionInfo", "info"}, {"EncryptedPackage", std::string(5000, 'x')}}),
       Kind::EncryptedPackage},
      {"an old binary workbook", compound_file({{"Workbook", std::string(5000, 'x')}}), Kind::NotZipContainer},
      {"a storage of that name", compound_file({{"EncryptedPackage/inner", "x"}}), Kind::NotZipContainer},
      {"only the signature", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
       Kind::NotZipContainer},
      {"text", std::string(600, 'a'), Kind::NotZipContainer},
  };
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("gridlark_encrypted_package_test_" + std::to_string(::getpid()) + ".xlsx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // One path serves all the cases, so the bytes of a longer earlier case must be cut off
      // before the next is written.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    auto zip = open_zip_container_file(path, ContainerLimits{});
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().kind, c.kind) << zip.error().debug();
  }
  // Removed before the corpus check, because GTEST_SKIP returns from the test at once.
  std::filesystem::remove(path);

  // Repeats the encrypted case on a real workbook. Without the corpus the test is reported as
  // skipped, although the cases above have already run.
  const auto corpus = testing::corpus_dir() / "poi" / "protected_passtika.xlsx";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "corpus file absent";
  auto real = open_zip_container_file(corpus, ContainerLimits{});
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error().kind, Kind::EncryptedPackage);
}

}  // namespace
}  // namespace gridlark
