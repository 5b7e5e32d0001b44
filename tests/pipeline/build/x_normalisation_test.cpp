/*
 * Checks the steps that turn source columns into Int64 X values and Float64 series.
 * choose_x_input_kind picks from the X field's type how extract_x_values reads it: epoch
 * milliseconds as they stand, or text through parse_time_text. series_column_indices selects the
 * series among the other columns, cast_series_to_f64 converts one of them, and collect_f64_arrays
 * lends views of the converted values. The helpers build batches from optional cells, and chain_of
 * exposes the error chain so that context and cause are compared apart.
 */
#include "pipeline/build/x_normalisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "observability/observability.h"

namespace morrowtide {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

using Cell = std::optional<int64_t>;

// append_int serves the signed widths from Int8 to Int64, so type alone decides how a cell is
// stored; an empty Cell becomes a null.
std::shared_ptr<Column> int_column(DataType type, const std::vector<Cell>& cells) {
  auto column = std::make_shared<Column>(type);
  for (const Cell& cell : cells) {
    if (cell) {
      column->append_int(*cell);
    } else {
      column->append_null();
    }
  }
  return column;
}

std::shared_ptr<Column> text_column(const std::vector<std::optional<std::string>>& cells) {
  auto column = std::make_shared<Column>(DataType::Utf8);
  for (const auto& cell : cells) {
    if (cell) {
      column->append_text(*cell);
    } else {
      column->append_null();
    }
  }
  return column;
}

// A batch of the given columns, the fields named c0, c1, ...
RecordBatch batch_of(std::vector<ColumnRef> columns) {
  auto schema = std::make_shared<Schema>();
  for (size_t i = 0; i < columns.size(); ++i) {
    schema->fields.push_back({"c" + std::to_string(i), columns[i]->type(), true});
  }
  Result<RecordBatch> batch = RecordBatch::make(schema, std::move(columns));
  if (!batch) ADD_FAILURE() << batch.error().to_string();
  return std::move(*batch);
}

// A success gives an empty chain, which matches no expected failure, so a text wrongly accepted
// fails the comparison.
std::vector<std::string> chain_of(const Result<int64_t>& result) {
  return result ? std::vector<std::string>{} : result.error().chain();
}

// Three conditions apply: the index is not that of X, the type is numeric, and the lowered name
// contains neither "time" nor "date". The match is on substrings, so Validated is dropped for the
// "date" inside it. Boolean and Date32 do not count as numeric.
TEST(XNormalisationSeries, SeriesAreNumericNonXColumnsWithoutTimeOrDateInTheirName) {
  const Schema schema{{
      {"Timestamp_ms", DataType::Int64},   // 0: "time" inside a word
      {"UpdateCount", DataType::Int64},    // 1: "date" inside a word
      {"Validated", DataType::Float64},    // 2
      {"TIME", DataType::Int32},           // 3: upper case is lowered
      {"Température", DataType::Float64},  // 4: series
      {"flag", DataType::Boolean},         // 5
      {"label", DataType::Utf8},           // 6
      {"small", DataType::Int8},           // 7: series
      {"half", DataType::Float16},         // 8: series
      {"day", DataType::Date32},           // 9
      {"x", DataType::Int64},              // 10: the X column
      {"count", DataType::UInt64},         // 11: series
      {"empty", DataType::Null},           // 12
      {"TİME", DataType::Float32},         // 13: only A-Z are lowered, so this is a series
  }};
  const std::vector<size_t> expected = {4, 7, 8, 11, 13};
  EXPECT_EQ(series_column_indices(schema, 10), expected);

  std::vector<size_t> walked;
  for (size_t i : series_column_candidates(schema, 10)) walked.push_back(i);
  EXPECT_EQ(walked, expected);

  // The X column is never a series, whatever its type and name.
  EXPECT_EQ(series_column_indices(schema, 4), (std::vector<size_t>{7, 8, 10, 11, 13}));
  EXPECT_TRUE(series_column_indices(Schema{{{"time", DataType::Int64}}}, 0).empty());
}

TEST(XNormalisationSeries, XKindFollowsTheXFieldType) {
  EXPECT_EQ(choose_x_input_kind(DataType::Int64), XInputKind::EpochMs);
  EXPECT_EQ(choose_x_input_kind(DataType::Utf8), XInputKind::FixedText);
  // Int32 and Float64 can serve as series but not as X, so a numeric type is not enough here.
  for (DataType type : {DataType::Float64, DataType::Date32, DataType::Int32, DataType::Null}) {
    Result<XInputKind> kind = choose_x_input_kind(type);
    ASSERT_FALSE(kind.has_value());
    EXPECT_EQ(kind.error().to_string(), "unsupported X data type: " + std::string(type_name(type)));
  }
}

// Date, hour, minute and second are required; a fraction is optional and has three digits. White
// space may come before a number but is not needed between date and time: the day takes at most
// two digits, so "2024-01-0203" splits into day 02 and hour 03. A year of more than four digits
// needs a sign.
TEST(XNormalisationTimeText, AcceptedTexts) {
  struct Case {
    std::string text;
    int64_t ms;
  };
  // 2024-01-02 is day 19724, so 19724 * 86400000 plus 11045000 for 03:04:05 gives 1704164645000.
  // Before 1970 the fraction still counts forward: 23:59:59.500 is -1000 + 500 = -500. There is a
  // year zero: 0001-01-01 is day -719162, and -0001-01-01 lies 366 + 365 days earlier, at day
  // -719893. The last two texts are the two ends of the Int64 range in milliseconds.
  const Case cases[] = {
      {"2024-01-02 03:04:05", 1'704'164'645'000},
      {"2024-01-02 03:04:05.123", 1'704'164'645'123},
      {"1969-12-31 23:59:59.500", -500},
      {"1970-01-01 00:00:00", 0},
      {" 2024-1-2 3:4:5", 1'704'164'645'000},
      {"2024-01-0203:04:05", 1'704'164'645'000},
      {"2024-01-02 \t  03:04:05", 1'704'164'645'000},
      {"2024- 01-\t02 03: 04: 05", 1'704'164'645'000},
      {"\u00a02024-01-02\u300003:04:05.000", 1'704'164'645'000},  // Unicode white space
      {"+2024-01-02 03:04:05", 1'704'164'645'000},
      {"2000-02-29 00:00:00", 951'782'400'000},
      {"5-01-01 00:00:00", -62'009'366'400'000},
      {"0001-01-01 00:00:00", -62'135'596'800'000},
      {"-0001-01-01 00:00:00", -719'893LL * 86'400'000},
      {"9999-12-31 23:59:59.999", 253'402'300'799'999},
      {"+292278994-08-17 07:12:55.807", kInt64Max},
      {"-292275055-05-16 16:47:04.192", kInt64Min},
  };
  for (const Case& c : cases) {
    Result<int64_t> ms = parse_time_text(c.text);
    ASSERT_TRUE(ms.has_value()) << c.text << ": " << ms.error().to_string();
    EXPECT_EQ(*ms, c.ms) << c.text;
  }
}

// Month 13 breaks the range of its own field and is out of range; 30 February has fields that are
// each in range but names no real day, so it is impossible.
TEST(XNormalisationTimeText, RefusedTextsNameTheTextAndTheReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // Text that stops early is premature, an unexpected character is invalid, and characters after a
  // complete time are trailing. So ".1" is short of three digits, ".12x" has a wrong third one and
  // ".1234" leaves a 4 over. "20245" fails at its fifth digit, where a hyphen is expected.
  const char* kOutOfRange = "input is out of range";
  const char* kImpossible = "no possible date and time matching input";
  const char* kInvalid = "input contains invalid characters";
  const char* kTooShort = "premature end of input";
  const char* kTrailing = "trailing input";
  const Case cases[] = {
      {"2024-01-02 03:04:05.1", kTooShort},
      {"2024-01-02 03:04:05.", kTooShort},
      {"2024-01-02 03:04", kTooShort},
      {"2024-01-02", kTooShort},
      {"", kTooShort},
      {"   ", kTooShort},
      {"2024-01-02 03:04:05.1234", kTrailing},
      {"2024-01-02 03:04:05 ", kTrailing},
      {"2024-01-02 03:04:05Z", kTrailing},
      {"2024-01-02T03:04:05", kInvalid},
      {"2024-01-02 03:04:05.12x", kInvalid},
      {"2024/01/02 03:04:05", kInvalid},
      {"2024 -01-02 03:04:05", kInvalid},
      {"20245-01-02 03:04:05", kInvalid},
      {"2024-001-02 03:04:05", kInvalid},
      {"+-2024-01-02 03:04:05", kInvalid},
      {"2024-13-02 03:04:05", kOutOfRange},
      {"2024-00-02 03:04:05", kOutOfRange},
      {"2024-01-00 03:04:05", kOutOfRange},
      {"2024-01-32 03:04:05", kOutOfRange},
      {"2024-01-02 24:00:00", kOutOfRange},
      {"2024-01-02 03:60:00", kOutOfRange},
      {"2024-01-02 03:04:60", kOutOfRange},
      {"+292278994-08-17 07:12:55.808", kOutOfRange},  // one past the 64-bit range
      {"-292275055-05-16 16:47:04.191", kOutOfRange},
      {"+99999999999999999999-01-01 00:00:00", kOutOfRange},
      {"2024-02-30 00:00:00", kImpossible},
      {"2023-02-29 00:00:00", kImpossible},
      {"2024-04-31 00:00:00", kImpossible},
      // The whole text is read before the fields are checked.
      {"2024-13-02 03:04:05 x", kTrailing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chain_of(parse_time_text(c.text)),
              (std::vector<std::string>{"parse time text " + c.text, c.reason}))
        << "text '" << c.text << "'";
  }
  // A null is told apart from an empty text, which is a premature end.
  EXPECT_EQ(chain_of(parse_time_text(std::nullopt)), std::vector<std::string>{"time text is null"});
}

TEST(XNormalisationExtract, EpochMillisecondsAreTakenAsTheyStand) {
  const RecordBatch batch =
      batch_of({text_column({"a", "b", "c"}), int_column(DataType::Int64, {5, -3, kInt64Min})});
  Result<std::vector<int64_t>> xs = extract_x_values(batch, 1, XInputKind::EpochMs, 0);
  ASSERT_TRUE(xs.has_value()) << xs.error().to_string();
  EXPECT_EQ(*xs, (std::vector<int64_t>{5, -3, kInt64Min}));

  const RecordBatch empty = batch_of({int_column(DataType::Int64, {})});
  EXPECT_EQ(extract_x_values(empty, 0, XInputKind::EpochMs, 0).value(), std::vector<int64_t>{});
}

TEST(XNormalisationExtract, FailuresNameTheCause) {
  struct Case {
    const char* name;
    RecordBatch batch;
    XInputKind kind;
    // Position of the batch in the source, added to the row within the batch: 65536 + 2 = 65538.
    // The first null is the one reported, not the later one at row 4.
    uint64_t first_row;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      // A null X cell would otherwise become 1970-01-01; the row counts within the source.
      {"null epoch cell",
       batch_of({int_column(DataType::Int64, {10, 11, std::nullopt, 13, std::nullopt})}),
       XInputKind::EpochMs,
       65'536,
       {"X value is null at row 65538"}},
      {"epoch kind over text",
       batch_of({text_column({"1"})}),
       XInputKind::EpochMs,
       0,
       {"X column is not Int64"}},
      {"epoch kind over Int32",
       batch_of({int_column(DataType::Int32, {1})}),
       XInputKind::EpochMs,
       0,
       {"X column is not Int64"}},
      {"text kind over Int64",
       batch_of({int_column(DataType::Int64, {1})}),
       XInputKind::FixedText,
       0,
       {"X column is not Utf8"}},
      {"null text",
       batch_of({text_column({"2024-01-02 03:04:05", std::nullopt})}),
       XInputKind::FixedText,
       0,
       {"time text is null"}},
      {"first bad text ends the batch",
       batch_of({text_column({"2024-01-02 03:04:05", "bad", "2024-13-01 00:00:00"})}),
       XInputKind::FixedText,
       0,
       {"parse time text bad", "input contains invalid characters"}},
  };
  for (const Case& c : cases) {
    // The kind and the column type must agree, and Int32 is refused rather than widened to Int64.
    // Text failures carry no row number, and the first one ends the extraction, so the bad month
    // in the third row goes unreported.
    Result<std::vector<int64_t>> xs = extract_x_values(c.batch, 0, c.kind, c.first_row);
    ASSERT_FALSE(xs.has_value()) << c.name;
    EXPECT_EQ(xs.error().chain(), c.chain) << c.name;
  }
}

TEST(XNormalisationExtract, TextXIsParsedRowByRow) {
  const RecordBatch batch = batch_of(
      {text_column({"2024-01-02 03:04:05", "1969-12-31 23:59:59.500", "2024-1-2 3:4:5.001"})});
  Result<std::vector<int64_t>> xs = extract_x_values(batch, 0, XInputKind::FixedText, 0);
  ASSERT_TRUE(xs.has_value()) << xs.error().to_string();
  EXPECT_EQ(*xs, (std::vector<int64_t>{1'704'164'645'000, -500, 1'704'164'645'001}));
}

// Copies the span into a vector so that whole columns compare with ==. Null rows are included with
// their stored 0.0.
std::vector<double> values_of(const ColumnRef& column) {
  const std::span<const double> values = column->values<double>();
  return {values.begin(), values.end()};
}

TEST(XNormalisationCast, IntegersRoundToNearestAndNullsStayNullAsZero) {
  constexpr int64_t k2p53 = int64_t{1} << 53;
  struct Case {
    const char* name;
    std::shared_ptr<Column> column;
    std::vector<double> expected;
  };
  auto uint64_column = [](std::vector<uint64_t> values) {
    auto column = std::make_shared<Column>(DataType::UInt64);
    for (uint64_t v : values) column->append_uint(v);
    return column;
  };
  // Float16 cells are given as raw 16-bit patterns, so they go through append_uint and not
  // append_double.
  auto uint_column = [](DataType type, std::vector<uint64_t> values) {
    auto column = std::make_shared<Column>(type);
    for (uint64_t v : values) column->append_uint(v);
    return column;
  };
  // Just above 2^53 doubles are 2 apart, so 2^53 + 3 lies midway between + 2 and + 4 and goes to +
  // 4, whose last bit is even. The Int64 maximum, 2^63 - 1, rounds up to 2^63, which no longer
  // fits in Int64; the UInt64 maximum likewise becomes 2^64.
  const Case cases[] = {
      // 2^53 + 1 is halfway between two doubles and rounds to even; 2^53 + 3 rounds up.
      {"Int64 beyond 2^53",
       int_column(DataType::Int64, {k2p53 + 1, k2p53 + 3, -(k2p53 + 1), std::nullopt, 7}),
       {9'007'199'254'740'992.0, 9'007'199'254'740'996.0, -9'007'199'254'740'992.0, 0.0, 7.0}},
      {"Int64 extremes",
       int_column(DataType::Int64, {kInt64Min, kInt64Max}),
       {-9'223'372'036'854'775'808.0, 9'223'372'036'854'775'808.0}},
      {"UInt64 top",
       uint64_column({~uint64_t{0}, uint64_t{1} << 63}),
       {18'446'744'073'709'551'616.0, 9'223'372'036'854'775'808.0}},
      {"Int8", int_column(DataType::Int8, {-128, std::nullopt, 127}), {-128.0, 0.0, 127.0}},
      {"Int16", int_column(DataType::Int16, {-32768, 32767}), {-32768.0, 32767.0}},
      {"Int32", int_column(DataType::Int32, {-2147483648LL, std::nullopt}), {-2147483648.0, 0.0}},
      {"UInt8", uint_column(DataType::UInt8, {255}), {255.0}},
      {"UInt16", uint_column(DataType::UInt16, {65535}), {65535.0}},
      {"UInt32", uint_column(DataType::UInt32, {4294967295u}), {4294967295.0}},
      // Float16 bits: 1, -2, the smallest subnormal, the largest finite, 1/3 rounded, -0.
      {"Float16",
       uint_column(DataType::Float16, {0x3c00, 0xc000, 0x0001, 0x7bff, 0x3555, 0x8000}),
       {1.0, -2.0, std::ldexp(1.0, -24), 65504.0, 0.333251953125, -0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ColumnRef> cast = cast_series_to_f64(batch_of({c.column}), 0);
    ASSERT_TRUE(cast.has_value()) << cast.error().to_string();
    EXPECT_EQ((*cast)->type(), DataType::Float64);
    EXPECT_EQ(values_of(*cast), c.expected);
    // A stored 0.0 can be a null or a real zero, so the null marks are compared separately from
    // the values.
    EXPECT_EQ((*cast)->null_count(), c.column->null_count());
    for (size_t row = 0; row < c.column->size(); ++row) {
      EXPECT_EQ((*cast)->is_null(row), c.column->is_null(row)) << "row " << row;
      // -0.0 == 0.0 holds, so only the sign bit shows that negative zero survived the cast.
      EXPECT_EQ(std::signbit(values_of(*cast)[row]), std::signbit(c.expected[row]));
    }
  }
}

TEST(XNormalisationCast, FloatsWidenExactly) {
  auto f32 = std::make_shared<Column>(DataType::Float32);
  // The cell holds 0.1 rounded to 32 bits, so widening gives about 0.10000000149 and not the
  // double 0.1.
  f32->append_double(0.1);
  f32->append_null();
  f32->append_double(-INFINITY);
  Result<ColumnRef> cast = cast_series_to_f64(batch_of({f32}), 0);
  ASSERT_TRUE(cast.has_value());
  EXPECT_EQ(values_of(*cast), (std::vector<double>{double(0.1f), 0.0, -INFINITY}));
  EXPECT_TRUE((*cast)->is_null(1));

  auto f16 = std::make_shared<Column>(DataType::Float16);
  // These patterns are plus infinity, minus infinity and a NaN. NaN equals nothing, itself
  // included, so it is checked with isnan.
  for (uint64_t bits : {0x7c00, 0xfc00, 0x7e00}) f16->append_uint(bits);
  cast = cast_series_to_f64(batch_of({f16}), 0);
  ASSERT_TRUE(cast.has_value());
  EXPECT_EQ((*cast)->values<double>()[0], INFINITY);
  EXPECT_EQ((*cast)->values<double>()[1], -INFINITY);
  EXPECT_TRUE(std::isnan((*cast)->values<double>()[2]));

  // A Float64 column is taken unchanged, nulls (holding 0.0) included.
  auto f64 = std::make_shared<Column>(DataType::Float64);
  f64->append_double(2.5);
  f64->append_null();
  const RecordBatch batch = batch_of({f64});
  cast = cast_series_to_f64(batch, 0);
  ASSERT_TRUE(cast.has_value());
  // Equal pointers show that the column is shared with the batch, not copied.
  EXPECT_EQ(cast->get(), batch.column_ref(0).get());
}

// Two numeric columns stand in front, so the 2 in the message can only come from the index asked
// for. The outer entry names the column and the inner one the types.
TEST(XNormalisationCast, NonNumericColumnFailsWithItsIndex) {
  const RecordBatch batch = batch_of(
      {int_column(DataType::Int64, {1}), int_column(DataType::Int64, {2}), text_column({"x"})});
  Result<ColumnRef> cast = cast_series_to_f64(batch, 2);
  ASSERT_FALSE(cast.has_value());
  EXPECT_EQ(cast.error().chain(),
            (std::vector<std::string>{"cast series column 2 to Float64",
                                      "unsupported cast from Utf8 to Float64"}));
}

TEST(XNormalisationCast, CollectViewsTheCastValuesInOrder) {
  const RecordBatch batch = batch_of({int_column(DataType::Int32, {1, std::nullopt, 3}),
                                      int_column(DataType::Int64, {4, 5, std::nullopt})});
  // The columns are cast in reverse, which shows that the arrays follow this list and not the
  // batch.
  std::vector<ColumnRef> cast = {cast_series_to_f64(batch, 1).value(),
                                 cast_series_to_f64(batch, 0).value()};
  // The spans own nothing: they view the columns held by cast, which must stay alive while arrays
  // is read.
  const std::vector<std::span<const double>> arrays = collect_f64_arrays(cast);
  ASSERT_EQ(arrays.size(), 2u);
  EXPECT_EQ(std::vector<double>(arrays[0].begin(), arrays[0].end()),
            (std::vector<double>{4, 5, 0}));
  EXPECT_EQ(std::vector<double>(arrays[1].begin(), arrays[1].end()),
            (std::vector<double>{1, 0, 3}));

  cast.push_back(batch.column_ref(0));  // an Int32 column that was never cast
  // A column of another type ends in PanicUnwind instead of an error value, so the caller must
  // cast first.
  EXPECT_THROW(collect_f64_arrays(cast), PanicUnwind);
}

}  // namespace
}  // namespace morrowtide
