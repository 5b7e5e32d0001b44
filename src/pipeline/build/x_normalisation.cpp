/*
 * Turns the raw columns of a record batch into X values in Unix milliseconds and series values as
 * doubles. Time text passes through two stages: a scanner splits it into numeric fields by syntax
 * alone, then a separate step checks their ranges and computes the instant, so a syntax error is
 * reported before a range error. Both stages pass on a small reason code, which becomes message
 * text only at the public parse function. Series columns are picked by name and type, then
 * converted by one shared loop that keeps nulls as nulls.
 */
#include "pipeline/build/x_normalisation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "observability/observability.h"
#include "platform/calendar.h"

namespace morrowtide {
namespace {

// Matches substrings, not whole words, so "runtime" and "last_update" count as well. Only ASCII
// letters are lower-cased; other bytes are compared as they stand.
bool name_mentions_time_or_date(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.find("time") != std::string::npos || lowered.find("date") != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Date-time text

// Why a time text was refused; the texts are part of the error chain.
enum class TimeTextReason {
  OutOfRange,
  Impossible,
  NotEnough,  // every field of the pattern is mandatory, so a parsed text never lacks one
  Invalid,
  TooShort,
  TooLong,
};

std::string_view reason_text(TimeTextReason reason) {
  switch (reason) {
    case TimeTextReason::OutOfRange:
      return "input is out of range";
    case TimeTextReason::Impossible:
      return "no possible date and time matching input";
    case TimeTextReason::NotEnough:
      return "input is not enough for unique date and time";
    case TimeTextReason::Invalid:
      return "input contains invalid characters";
    case TimeTextReason::TooShort:
      return "premature end of input";
    case TimeTextReason::TooLong:
      return "trailing input";
  }
  // Reached only for a value outside the enumerators, since each of them returns above.
  return "input contains invalid characters";
}

template <class T>
using Parsed = std::expected<T, TimeTextReason>;

// Numbers as scanned, not yet checked: month 13 or hour 99 can stand here until to_unix_ms refuses
// it. The milliseconds stay 0 when the text has no fraction.
struct DateTimeFields {
  int64_t year = 0;
  int64_t month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the text item by item, left to right.
class TimeTextScanner {
 public:
  explicit TimeTextScanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Skips any run of Unicode white space, also an empty one.
  void skip_white_space() {
    while (!at_end()) {
      // ASCII answers without a property lookup: tab to carriage return and the space are
      // its only white-space characters.
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte < 0x80) {
        if (byte != ' ' && (byte < '\t' || byte > '\r')) return;
        ++pos_;
        continue;
      }
      // One code point is at most four bytes.
      const int32_t window = static_cast<int32_t>(std::min<size_t>(text_.size() - pos_, 4));
      int32_t length = 0;
      UChar32 c;
      U8_NEXT(text_.data() + pos_, length, window, c);
      // U8_NEXT sets a negative code point for ill-formed UTF-8. The scanner then stays in front
      // of those bytes, and the next item reports them as invalid.
      if (c < 0 || !u_isUWhiteSpace(c)) return;
      pos_ += static_cast<size_t>(length);
    }
  }

  // Between `min_digits` and `max_digits` ASCII digits. Too few digits are a premature end
  // when the text ends there, else an invalid character.
  Parsed<int64_t> digits(size_t min_digits, size_t max_digits) {
    int64_t value = 0;
    size_t count = 0;
    while (count < max_digits && !at_end() && is_digit(peek())) {
      const int64_t digit = peek() - '0';
      // Tests before multiplying, because signed overflow is undefined. The limit is
      // 9223372036854775807: after 922337203685477580 a digit 7 still fits, while a digit 8 lowers
      // the quotient to 922337203685477579 and is refused.
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
        return std::unexpected(TimeTextReason::OutOfRange);
      }
      value = value * 10 + digit;
      advance();
      ++count;
    }
    // After "2024-" the month is a premature end; after "2024-x" it is an invalid character.
    if (count < min_digits) {
      return std::unexpected(at_end() ? TimeTextReason::TooShort : TimeTextReason::Invalid);
    }
    return value;
  }

  // White space, then one or two digits.
  Parsed<int64_t> field() {
    skip_white_space();
    return digits(1, 2);
  }

  // White space, then one to four digits, or a sign and any number of digits.
  Parsed<int64_t> year() {
    skip_white_space();
    // Without a sign at most four digits are taken, so "12024-01-01" reads year 1202 and then
    // fails on the "4" where "-" is expected. "+12024-01-01" reads the full year.
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      const bool negative = peek() == '-';
      advance();
      Parsed<int64_t> magnitude = digits(1, std::numeric_limits<size_t>::max());
      if (!magnitude) return magnitude;
      // The negation can't overflow, as the magnitude is at most the largest int64_t.
      return negative ? -*magnitude : *magnitude;
    }
    return digits(1, 4);
  }

  // Consumes the character only on a match and skips no white space itself, so a blank before "-"
  // or ":" is refused.
  std::expected<void, TimeTextReason> literal(char expected) {
    if (at_end()) return std::unexpected(TimeTextReason::TooShort);
    if (peek() != expected) return std::unexpected(TimeTextReason::Invalid);
    advance();
    return {};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The fields of "%Y-%m-%d %H:%M:%S%.3f", the dot and milliseconds optional; nothing after.
Parsed<DateTimeFields> scan_date_time(std::string_view text) {
  TimeTextScanner in(text);
  DateTimeFields f;
  // Stores a parsed number and reduces the result to success or error, so that numbers and
  // literals can share one `step` variable.
  auto take = [](Parsed<int64_t> parsed, int64_t& into) -> std::expected<void, TimeTextReason> {
    if (!parsed) return std::unexpected(parsed.error());
    into = *parsed;
    return {};
  };
  // Each later item runs only while `step` holds, so the first error from the left is the one
  // reported. In "2024-13x01" that is the "x", not the month 13.
  std::expected<void, TimeTextReason> step = take(in.year(), f.year);
  if (step) step = in.literal('-');
  if (step) step = take(in.field(), f.month);
  if (step) step = in.literal('-');
  if (step) step = take(in.field(), f.day);
  // The white space skipped before the hour is the blank between day and hour, possibly empty.
  if (step) step = take(in.field(), f.hour);
  if (step) step = in.literal(':');
  if (step) step = take(in.field(), f.minute);
  if (step) step = in.literal(':');
  if (step) step = take(in.field(), f.second);
  if (!step) return std::unexpected(step.error());
  if (in.at_end()) return f;
  if (in.peek() == '.') {
    in.advance();
    // Exactly three digits: ".5" is a premature end, and ".1234" leaves the "4" as trailing input.
    if (!(step = take(in.digits(3, 3), f.millisecond))) return std::unexpected(step.error());
  }
  // White space counts here too, so a text with a blank after the seconds or milliseconds is
  // refused.
  if (!in.at_end()) return std::unexpected(TimeTextReason::TooLong);
  return f;
}

// Distinguishes a field outside its own range (day 32, OutOfRange) from a date that doesn't exist
// (30 February, Impossible).
Parsed<int64_t> to_unix_ms(const DateTimeFields& f) {
  // Hour, minute and second need no lower bound, because field() accepts no sign. A leap second
  // written as 60 is refused. The month must be checked before it is used to look up the month's
  // length.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
      f.second > 59) {
    return std::unexpected(TimeTextReason::OutOfRange);
  }
  if (f.day > days_in_month(f.year, static_cast<unsigned>(f.month))) {
    return std::unexpected(TimeTextReason::Impossible);
  }
  // Computed in 128 bits because a signed year may have up to 19 digits. For 1970-01-02 00:00:01
  // this gives 1 * 86400 + 1 = 86401 seconds.
  const __int128 seconds = days_from_civil<__int128>(f.year, static_cast<unsigned>(f.month),
                                                     static_cast<unsigned>(f.day)) *
                               86400 +
                           f.hour * 3600 + f.minute * 60 + f.second;
  // The milliseconds always count forward, before 1970 too: 1969-12-31 23:59:59.500 is -1 * 1000 +
  // 500 = -500.
  const __int128 ms = seconds * 1000 + f.millisecond;
  if (ms < std::numeric_limits<int64_t>::min() || ms > std::numeric_limits<int64_t>::max()) {
    return std::unexpected(TimeTextReason::OutOfRange);
  }
  return static_cast<int64_t>(ms);
}

// ---------------------------------------------------------------------------------------------
// Casts

double half_to_double(uint16_t bits) {
  // IEEE 754 half precision: 1 sign bit, 5 exponent bits, 10 mantissa bits.
  const int exponent = (bits >> 10) & 0x1f;
  const int mantissa = bits & 0x3ff;
  double magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(mantissa, -24);  // zero and subnormals
  } else if (exponent == 0x1f) {
    magnitude = mantissa == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
  } else {
    // Adds the implicit leading bit and scales by the exponent bias 15 plus the 10 mantissa bits.
    // For 0xC100 the exponent is 16 and the mantissa 256, so 1280 * 2^-9 = 2.5, and the sign bit
    // makes it -2.5.
    magnitude = std::ldexp(mantissa | 0x400, exponent - 25);
  }
  return (bits & 0x8000) ? -magnitude : magnitude;
}

// `T` must be the type in which the source column stores its values. `convert` is never called for
// a null row, whose stored value may mean nothing.
template <class T, class Convert>
ColumnRef convert_column(const Column& source, Convert convert) {
  auto out = std::make_shared<Column>(DataType::Float64);
  const std::span<const T> values = source.values<T>();
  out->reserve(values.size());
  for (size_t row = 0; row < values.size(); ++row) {
    if (source.is_null(row)) {
      out->append_null();
    } else {
      out->append_double(convert(values[row]));
    }
  }
  return out;
}

template <class T>
ColumnRef widen_column(const Column& source) {
  return convert_column<T>(source, [](T value) { return static_cast<double>(value); });
}

}  // namespace

bool is_series_column(const Schema& schema, size_t index, size_t x_column_index) {
  if (index == x_column_index) return false;
  const Field& field = schema.field(index);
  return !name_mentions_time_or_date(field.name) && is_numeric(field.type);
}

std::vector<size_t> series_column_indices(const Schema& schema, size_t x_column_index) {
  std::vector<size_t> indices;
  // The candidates are a lazy view that refers to `schema`; copying the indices out gives a list
  // that no longer depends on it.
  for (size_t index : series_column_candidates(schema, x_column_index)) indices.push_back(index);
  return indices;
}

Result<XInputKind> choose_x_input_kind(DataType x_type) {
  switch (x_type) {
    case DataType::Int64:
      return XInputKind::EpochMs;
    case DataType::Utf8:
      return XInputKind::FixedText;
    default:
      return fail(fmt::format("unsupported X data type: {}", type_name(x_type)));
  }
}

// Stops at the first bad cell and returns no partial result. `kind` has to agree with the type of
// the column, which is checked again for each batch.
Result<std::vector<int64_t>> extract_x_values(const RecordBatch& batch, size_t x_column_index,
                                              XInputKind kind, uint64_t first_row) {
  const Column& column = batch.column(x_column_index);
  std::vector<int64_t> xs;
  if (kind == XInputKind::EpochMs) {
    if (column.type() != DataType::Int64) return fail("X column is not Int64");
    // A null X would put its row at 1970-01-01, far from its neighbours.
    if (column.null_count() > 0) {
      for (size_t row = 0; row < column.size(); ++row) {
        if (column.is_null(row))
          return fail(fmt::format("X value is null at row {}", first_row + row));
      }
    }
    const std::span<const int64_t> values = column.values<int64_t>();
    xs.assign(values.begin(), values.end());
    return xs;
  }
  if (column.type() != DataType::Utf8) return fail("X column is not Utf8");
  xs.reserve(column.size());
  for (size_t row = 0; row < column.size(); ++row) {
    // A null cell is passed on as nullopt, so that parse_time_text reports it. Unlike the Int64
    // path, the error carries no row number.
    Result<int64_t> x =
        parse_time_text(column.is_null(row) ? std::nullopt : std::optional(column.text(row)));
    if (!x) return fail(std::move(x).error());
    xs.push_back(*x);
  }
  return xs;
}

Result<int64_t> parse_time_text(std::optional<std::string_view> text) {
  if (!text) return fail("time text is null");
  const Parsed<DateTimeFields> fields = scan_date_time(*text);
  // An error from scanning is passed on as it is; the range checks see only fully scanned fields.
  const Parsed<int64_t> ms = fields ? to_unix_ms(*fields) : std::unexpected(fields.error());
  if (!ms) {
    return fail(Error(std::string(reason_text(ms.error())))
                    .context(fmt::format("parse time text {}", *text)));
  }
  return *ms;
}

Result<ColumnRef> cast_series_to_f64(const RecordBatch& batch, size_t column_index) {
  const Column& source = batch.column(column_index);
  switch (source.type()) {
    case DataType::Float64:
      // Returns a reference to the batch's own column, without a copy.
      return batch.column_ref(column_index);
    case DataType::Float32:
      return widen_column<float>(source);
    case DataType::Float16:
      // Float16 cells are read as their raw 16 bits and decoded one by one.
      return convert_column<uint16_t>(source, half_to_double);
    case DataType::Int8:
      return widen_column<int8_t>(source);
    case DataType::Int16:
      return widen_column<int16_t>(source);
    case DataType::Int32:
      return widen_column<int32_t>(source);
    case DataType::Int64:
      // Above 2^53 in magnitude not every integer has a double, so 9007199254740993 becomes
      // 9007199254740992.
      return widen_column<int64_t>(source);
    case DataType::UInt8:
      return widen_column<uint8_t>(source);
    case DataType::UInt16:
      return widen_column<uint16_t>(source);
    case DataType::UInt32:
      return widen_column<uint32_t>(source);
    case DataType::UInt64:
      return widen_column<uint64_t>(source);
    default:
      return fail(
          Error(fmt::format("unsupported cast from {} to Float64", type_name(source.type())))
              .context(fmt::format("cast series column {} to Float64", column_index)));
  }
}

// The spans point into the columns and own nothing, so the columns must outlive the result and
// stay unmodified while it is used.
std::vector<std::span<const double>> collect_f64_arrays(std::span<const ColumnRef> columns) {
  std::vector<std::span<const double>> arrays;
  arrays.reserve(columns.size());
  for (const ColumnRef& column : columns) {
    // A different type here is a caller fault, not bad input, hence a panic instead of an error
    // result.
    if (column->type() != DataType::Float64) panic("cast produced Float64");
    arrays.push_back(column->values<double>());
  }
  return arrays;
}

}  // namespace morrowtide
