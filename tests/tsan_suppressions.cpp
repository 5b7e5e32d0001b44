// DuckDB is a prebuilt library without ThreadSanitizer instrumentation: its own worker
// threads synchronise in ways the sanitizer cannot see, so races reported with DuckDB's code
// on a stack are not ours. Only a ThreadSanitizer build reads this.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libduckdb.so\n";
}
