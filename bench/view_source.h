#pragma once

// The generated source of the view benchmarks: X in Unix milliseconds every 10 ms from
// kStartMs, then four float series of a slow wave with noise.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/duckdb.h"
#include "platform/error.h"

namespace morrowtide::bench {

inline constexpr int64_t kStartMs = 1'700'000'000'000;
inline constexpr int64_t kStepMs = 10;
inline constexpr const char* kSeries[] = {"a", "b", "c", "d"};

// Writes the CSV of `rows` rows (header "time_ms,a,b,c,d") with DuckDB.
inline Status write_view_csv(const std::filesystem::path& csv, uint64_t rows) {
  Result<DuckDatabase> database = DuckDatabase::open_in_memory();
  if (!database) return fail(std::move(database.error()));
  Result<DuckConnection> connection = DuckConnection::connect(*database);
  if (!connection) return fail(std::move(connection.error()));
  std::string values;
  for (size_t s = 0; s < std::size(kSeries); ++s) {
    values += fmt::format(
        ", round(sin(i * {:.9f}) * 100.0 + (hash(i * 4 + {}) % 100000) / 1000.0, 4) AS {}",
        1e-6 * static_cast<double>(s + 1), s, kSeries[s]);
  }
  for (const std::string& sql :
       {std::string("SET threads = 4"),
        fmt::format("COPY (SELECT ({} + i * {})::BIGINT AS time_ms{} FROM range({}) t(i)) TO {} "
                    "(FORMAT csv, HEADER)",
                    kStartMs, kStepMs, values, rows, quote_literal(csv.string()))}) {
    Result<DuckResult> done = connection->query(sql);
    if (!done) return fail(std::move(done.error().context("write the view source")));
  }
  return {};
}

}  // namespace morrowtide::bench
