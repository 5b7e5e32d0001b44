#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morrowtide::testing {

// A fresh directory below the system's temporary directory, removed with everything in it
// when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; fails the test when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes.
void write_text(const std::filesystem::path& path, std::string_view bytes);
// The names in a directory, sorted.
std::vector<std::string> dir_names(const std::filesystem::path& dir);

}  // namespace morrowtide::testing
