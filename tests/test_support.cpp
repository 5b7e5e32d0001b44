#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace morrowtide::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "morrowtide-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<LogRecord> warnings(const LogCapture& capture) {
  std::vector<LogRecord> found;
  for (LogRecord& record : capture.records()) {
    if (record.level == LogLevel::Warn) found.push_back(std::move(record));
  }
  return found;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> dir_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void expect_single_corrupt_backup(const std::filesystem::path& dir, std::string_view file_name,
                                  int64_t before, int64_t after, std::string_view text) {
  const std::vector<std::string> names = dir_names(dir);
  ASSERT_EQ(names.size(), 1u) << text;
  const std::string prefix = std::string(file_name) + ".corrupt-";
  ASSERT_TRUE(names[0].starts_with(prefix)) << names[0];
  const int64_t millis = std::stoll(names[0].substr(prefix.size()));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_EQ(read_file(dir / names[0]), text);
}

}  // namespace morrowtide::testing
