/*
 * Compares the text of a serialised cache manifest with the expected JSON, down to key order,
 * indentation and the form of each number, and checks how artifact paths are made relative to the
 * dataset directory. One manifest is built to hit the awkward values, and the tests go through
 * `serialized`, which turns a failed serialisation into a test failure and an empty string.
 */
#include "data/cache/manifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace morrowtide {
namespace {

std::string serialized(const CacheManifest& manifest) {
  Result<std::string> text = serialize_manifest(manifest);
  EXPECT_TRUE(text.has_value()) << text.error().to_string();
  return text.value_or("");
}

CacheManifest two_level_manifest() {
  CacheManifest m;
  m.x_column_name = "ti\"me\\ Température\x01";
  m.x_input_kind = XInputKind::FixedText;
  m.row_count = 4097;
  m.x_min_ms = -500;
  m.x_max_ms = 1704164645123;
  m.base_file = "base/part-00000.parquet";
  m.levels = {
      {1, 256, 17, "lod/level-01.parquet", 9001, 12.0},
      {2, 4096, 2, "lod/level-02.parquet", 4321, 0.00001},
  };
  m.series = {{"s0000", "a/b", 1}, {"s0001", "c", 3}};
  // Given by position, in the order in which the keys appear in the JSON. The second value is the
  // largest 64-bit unsigned integer and would lose digits if it passed through a double. NaN and
  // infinity have no JSON form and are written as null.
  m.build_metrics = {1e16,
                     18446744073709551615ull,
                     5,
                     13322,
                     1,
                     1234.5678,
                     0.5,
                     1.5e-7,
                     std::nan(""),
                     -std::numeric_limits<double>::infinity(),
                     100.0};
  return m;
}

TEST(ManifestSerialize, WritesTheDocumentedLayoutByteForByte) {
  // Floating-point values keep a decimal point when written plainly, as in 12.0. Among small
  // values 0.00001 stays plain while 1.5e-7 takes an exponent. The text ends at the closing brace,
  // without a newline.
  const std::string expected = R"({
  "x_column_name": "ti\"me\\ Température\u0001",
  "x_input_kind": "fixed_text",
  "row_count": 4097,
  "x_min_ms": -500,
  "x_max_ms": 1704164645123,
  "base_file": "base/part-00000.parquet",
  "levels": [
    {
      "level": 1,
      "rows_per_bucket": 256,
      "bucket_count": 17,
      "file": "lod/level-01.parquet",
      "file_size": 9001,
      "write_ms": 12.0
    },
    {
      "level": 2,
      "rows_per_bucket": 4096,
      "bucket_count": 2,
      "file": "lod/level-02.parquet",
      "file_size": 4321,
      "write_ms": 0.00001
    }
  ],
  "series": [
    {
      "id": "s0000",
      "source_column_name": "a/b",
      "source_column_index": 1
    },
    {
      "id": "s0001",
      "source_column_name": "c",
      "source_column_index": 3
    }
  ],
  "build_metrics": {
    "total_build_ms": 1e+16,
    "source_bytes": 18446744073709551615,
    "base_bytes": 5,
    "lod_bytes": 13322,
    "record_batches": 1,
    "csv_read_ms": 1234.5678,
    "x_normalize_ms": 0.5,
    "lod_aggregate_ms": 1.5e-7,
    "base_write_ms": null,
    "finalize_ms": null,
    "source_mb_per_second": 100.0
  }
})";
  EXPECT_EQ(serialized(two_level_manifest()), expected);
}

TEST(ManifestSerialize, WritesEmptyListsInlineAndEpochKind) {
  CacheManifest m;
  m.x_column_name = "x";
  m.base_file = "base/part-00000.parquet";
  m.build_metrics.total_build_ms = 2.5e20;
  // The largest double below 1e16. It is still written in full, whereas 1e16 itself, in the test
  // above, switches to an exponent.
  m.build_metrics.csv_read_ms = 9999999999999998.0;
  const std::string text = serialized(m);
  EXPECT_NE(text.find("\"x_input_kind\": \"epoch_ms\",\n"), std::string::npos);
  // Empty lists stay on one line instead of opening an indented block.
  EXPECT_NE(text.find("\"levels\": [],\n  \"series\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\"total_build_ms\": 2.5e+20,"), std::string::npos);
  EXPECT_NE(text.find("\"csv_read_ms\": 9999999999999998.0,"), std::string::npos);
  // An unset metric is written as 0.0, not as null.
  EXPECT_NE(text.find("\"finalize_ms\": 0.0,"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("schema_version"), std::string::npos);
}

TEST(ManifestRelativeArtifactPath, StripsTheDatasetDirectoryComponentByComponent) {
  struct Case {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::string expected;
  };
  // A trailing slash on the directory makes no difference, and relative directories work like
  // absolute ones. The byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD,
  // so the path can be stored in the JSON text; such a name no longer matches the file on disk.
  const Case cases[] = {
      {"/cache/datasets", "/cache/datasets/base/part-00000.parquet", "base/part-00000.parquet"},
      {"/cache/datasets/", "/cache/datasets/lod/level-01.parquet", "lod/level-01.parquet"},
      {"rel/datasets", "rel/datasets/lod/level-10.parquet", "lod/level-10.parquet"},
      {"/c/d", std::string("/c/d/lod/bad\xff.parquet"), "lod/bad\xEF\xBF\xBD.parquet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_artifact_path(c.dir, c.file), c.expected) << c.file;
  }
}

}  // namespace
}  // namespace morrowtide
