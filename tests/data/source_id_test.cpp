/*
 * Checks that a source ID is the BLAKE3 hash, written in hex, of the resolved paths; files that do
 * not exist get an ID too. The expected hashes are computed directly with the BLAKE3 library, and
 * the debug forms are compared as exact text. The working directory belongs to the whole process,
 * so tests that change it hold a CurrentDirectory, which puts it back when they end.
 */
#include "data/source_id.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blake3.h"
#include "test_support.h"

namespace morrowtide {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::string id_of(std::vector<fs::path> paths) {
  Result<SourceId> id = compute_source_id(paths);
  // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty string
  // is returned.
  EXPECT_TRUE(id.has_value()) << id.error().to_string();
  return id ? id->text : std::string();
}

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  uint8_t hash[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, hash, BLAKE3_OUT_LEN);
  std::string hex;
  for (const uint8_t b : hash) hex += fmt::format("{:02x}", b);
  return hex;
}

// Restores the working directory when a test changes it.
class CurrentDirectory {
 public:
  CurrentDirectory() : saved_(fs::current_path()) {}
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(SourceId, HashesThePathsJoinedByNulBytes) {
  const std::string a = "/nonexistent-morrowtide/a.csv";
  const std::string b = "/nonexistent-morrowtide/b.csv";
  const std::string id = id_of({a, b});
  // The NUL is built with a count because appending a plain "\0" literal would add nothing.
  EXPECT_EQ(id, blake3_hex(a + std::string(1, '\0') + b));
  EXPECT_EQ(id_of({a}), blake3_hex(a));
  ASSERT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Repeated paths are kept and their order counts.
  EXPECT_NE(id_of({a, a}), id_of({a}));
  EXPECT_NE(id_of({b, a}), id);
  // Invalid parts of a path are hashed as U+FFFD.
  EXPECT_EQ(id_of({"/nonexistent-morrowtide/\xFF.csv"}),
            id_of({"/nonexistent-morrowtide/\xEF\xBF\xBD.csv"}));
}

TEST(SourceId, ResolvesPathsBeforeHashing) {
  TempDir dir;
  write_file(dir / "data.csv", "a\n1\n");
  fs::create_symlink(dir / "data.csv", dir / "link.csv");
  fs::create_directory(dir / "sub");
  const fs::path canonical = fs::canonical(dir / "data.csv");
  // Declared after dir, so it is destroyed first and the process leaves the directory before dir
  // goes away.
  CurrentDirectory restore;
  fs::current_path(dir.path());

  EXPECT_EQ(id_of({"data.csv"}), id_of({canonical}));
  EXPECT_EQ(id_of({"./sub/../data.csv"}), id_of({canonical}));
  EXPECT_EQ(id_of({"link.csv"}), id_of({canonical}));
  // A missing relative path is joined to the current directory as it is spelled.
  const fs::path cwd = fs::current_path();
  // gone does not exist, so "gone/.." is not collapsed and the ID differs from that of m.csv in
  // the same directory.
  EXPECT_EQ(id_of({"gone/../m.csv"}), id_of({cwd / "gone/../m.csv"}));
  EXPECT_NE(id_of({"gone/../m.csv"}), id_of({cwd / "m.csv"}));
}

TEST(SourceId, Failures) {
  EXPECT_EQ(compute_source_id({}).error().to_string(), "source_paths cannot be empty");

  CurrentDirectory restore;
  {
    TempDir dir;
    fs::current_path(dir.path());
  }  // the current directory is gone now
  // An absolute path needs no working directory, but a single relative one in the list makes the
  // whole call fail.
  EXPECT_EQ(id_of({"/nonexistent-morrowtide/a.csv"}).size(), 64u);
  const std::vector<fs::path> relative = {"/nonexistent-morrowtide/a.csv", "rel.csv"};
  Result<SourceId> id = compute_source_id(relative);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().to_string(),
            "resolve current directory for relative source: No such file or directory (os "
            "error 2)");
}

TEST(SourceId, DebugForms) {
  const std::vector<fs::path> paths = {"/nonexistent-morrowtide/a.csv"};
  const SourceId id = compute_source_id(paths).value();
  EXPECT_EQ(debug_form(id), "SourceId(\"" + id.text + "\")");
  // 10 characters up to the opening quote, 64 hex digits and 2 closing characters.
  EXPECT_EQ(debug_form(id).size(), 76u);
  EXPECT_EQ(pretty_debug_form(id), "SourceId(\n    \"" + id.text + "\",\n)");
  EXPECT_EQ(debug_form(std::optional<SourceId>()), "None");
  EXPECT_EQ(debug_form(std::optional<SourceId>(id)), "Some(SourceId(\"" + id.text + "\"))");
  // The length 8 is given because the text contains a NUL, at which a plain literal would be cut
  // off.
  EXPECT_EQ(debug_form(SourceId{std::string("a\"b\\c\n\0\x01", 8)}),
            "SourceId(\"a\\\"b\\\\c\\n\\0\\u{1}\")");
}

}  // namespace
}  // namespace morrowtide
