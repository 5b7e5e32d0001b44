/*
 * Checks the linked libraries by what they do at run time: DuckDB by the version string it
 * reports, and BLAKE3 by hashing the three bytes of "abc" and comparing the digest, as lowercase
 * hex, with a fixed answer.
 */
#include <duckdb.h>
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <blake3.h>
}

namespace morrowtide {
namespace {

TEST(Dependencies, DuckDbIsTheExpectedRelease) {
  EXPECT_STREQ(duckdb_library_version(), "v1.5.5");
}

TEST(Dependencies, Blake3HashesAbc) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, "abc", 3);
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, BLAKE3_OUT_LEN);
  std::string hex;
  for (uint8_t byte : out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  EXPECT_EQ(hex, "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

}  // namespace
}  // namespace morrowtide
