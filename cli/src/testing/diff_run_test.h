// The frame of the end-to-end tests of `gridlark diff`: a fresh folder per
// test in which the inputs are written and the binary runs, and the reading
// back of the JSON documents it writes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/run_gridlark.h"

namespace gridlark::testing {

class DiffRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("gridlark_diff_" + std::to_string(::getpid()) + "_" + test->test_suite_name() + "_" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // A fixture writer's package (anything with `build()`, such as XlsxWriter).
  template <class Writer>
    requires requires(const Writer& writer) { writer.build(); }
  void write(const std::string& name, const Writer& writer) {
    write(name, writer.build());
  }

  // `gridlark diff` with `args`, run in the test's folder.
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return run_gridlark(args, dir_);
  }

  std::filesystem::path dir_;
};

// Our own documents nest a few levels; anything deeper is refused.
inline nlohmann::json parse_document(const std::string& text) {
  return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > 32) throw std::runtime_error("document nested too deep");
    return true;
  });
}

}  // namespace gridlark::testing
