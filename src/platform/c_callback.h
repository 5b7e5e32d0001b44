#pragma once

#include <exception>
#include <new>

namespace morrowtide {

// Runs the body of a function that a C library calls back (DuckDB's table functions,
// libcurl's header and write functions). No exception may unwind through the library's C
// frames: whatever the body throws (an allocation failure, a panic already reported) is caught
// here, its text handed to `report`, which must not throw, and `failed` returned, so that the
// callback can hand the failure to the library through the library's own error path.
template <class Value, class Body, class Report>
Value guard_c_callback(Body&& body, Report&& report, Value failed) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown failure");
  }
  return failed;
}

}  // namespace morrowtide
