#include "platform/c_callback.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "observability/observability.h"
#include "platform/duckdb.h"

namespace morrowtide {
namespace {

// How a table function's body fails in each case.
using Thrower = std::function<void()>;

struct Failing {
  Thrower thrower;
  int stage = 0;  // 0 bind, 1 init, 2 scan
};

Failing& failing_of(void* extra) {
  return *static_cast<Failing*>(extra);
}

// A table function of one BIGINT column whose callbacks throw at `stage`, each guarded as the
// program's own callbacks are, and so handing the failure to DuckDB's error path.
void bind_one(duckdb_bind_info info) {
  Failing& f = failing_of(duckdb_bind_get_extra_info(info));
  guard_c_callback(
      [&] {
        if (f.stage == 0) f.thrower();
        duckdb_logical_type type = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
        duckdb_bind_add_result_column(info, "v", type);
        duckdb_destroy_logical_type(&type);
        return true;
      },
      [&](const char* what) { duckdb_bind_set_error(info, what); }, false);
}

void init_one(duckdb_init_info info) {
  Failing& f = failing_of(duckdb_init_get_extra_info(info));
  guard_c_callback(
      [&] {
        if (f.stage == 1) f.thrower();
        return true;
      },
      [&](const char* what) { duckdb_init_set_error(info, what); }, false);
}

void scan_one(duckdb_function_info info, duckdb_data_chunk output) {
  Failing& f = failing_of(duckdb_function_get_extra_info(info));
  const size_t rows = guard_c_callback(
      [&] {
        if (f.stage == 2) f.thrower();
        return size_t{0};
      },
      [&](const char* what) { duckdb_function_set_error(info, what); }, size_t{0});
  duckdb_data_chunk_set_size(output, rows);
}

// Whatever a guarded callback throws, an allocation failure, another exception, something
// that is no exception or a panic, comes back as the query's error; the connection goes on.
TEST(GuardCCallback, ExceptionsInDuckDbCallbacksBecomeTheQuerysError) {
  DuckDatabase database = DuckDatabase::open_in_memory({{"threads", "1"}}).value();
  DuckConnection connection = DuckConnection::connect(database).value();
  Failing failing;
  duckdb_table_function function = duckdb_create_table_function();
  duckdb_table_function_set_name(function, "failing");
  duckdb_table_function_set_extra_info(function, &failing, nullptr);
  duckdb_table_function_set_bind(function, bind_one);
  duckdb_table_function_set_init(function, init_one);
  duckdb_table_function_set_function(function, scan_one);
  ASSERT_EQ(duckdb_register_table_function(connection.handle(), function), DuckDBSuccess);
  duckdb_destroy_table_function(&function);

  const struct {
    Thrower thrower;
    std::string text;
  } throwers[] = {
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::runtime_error("broken cell"); }, "broken cell"},
      {[] { throw 7; }, "unknown failure"},
      {[] { panic("invariant broken"); }, "unknown failure"},
  };
  for (const auto& t : throwers) {
    for (int stage = 0; stage < 3; ++stage) {
      failing = {t.thrower, stage};
      Result<DuckResult> result = connection.query("SELECT * FROM failing()");
      ASSERT_FALSE(result.has_value()) << t.text << " at stage " << stage;
      EXPECT_NE(result.error().to_string().find(t.text), std::string::npos)
          << result.error().to_string();
    }
  }
  failing = {[] {}, -1};
  EXPECT_TRUE(connection.query("SELECT * FROM failing()").has_value());
}

}  // namespace
}  // namespace morrowtide
