find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(GTest REQUIRED)

# DuckDB: the shared library and C API header that scripts/setup fetched and checked.
set(MORROWTIDE_DUCKDB_DIR ${PROJECT_SOURCE_DIR}/third_party/duckdb)
if(NOT EXISTS ${MORROWTIDE_DUCKDB_DIR}/lib/libduckdb.so OR
   NOT EXISTS ${MORROWTIDE_DUCKDB_DIR}/include/duckdb.h)
  message(FATAL_ERROR "DuckDB is missing from ${MORROWTIDE_DUCKDB_DIR}: run scripts/setup first")
endif()
add_library(morrowtide::duckdb SHARED IMPORTED)
set_target_properties(morrowtide::duckdb PROPERTIES
  IMPORTED_LOCATION ${MORROWTIDE_DUCKDB_DIR}/lib/libduckdb.so
  IMPORTED_NO_SONAME ON
  INTERFACE_INCLUDE_DIRECTORIES ${MORROWTIDE_DUCKDB_DIR}/include)
# Built programs find libduckdb.so without environment variables.
set(CMAKE_BUILD_RPATH ${MORROWTIDE_DUCKDB_DIR}/lib)
set(CMAKE_INSTALL_RPATH ${MORROWTIDE_DUCKDB_DIR}/lib)

# BLAKE3: the reference C sources shipped by Debian, portable code path only.
file(GLOB MORROWTIDE_BLAKE3_DIRS /usr/share/cargo/registry/blake3-*/c)
list(SORT MORROWTIDE_BLAKE3_DIRS)
list(POP_BACK MORROWTIDE_BLAKE3_DIRS MORROWTIDE_BLAKE3_DIR)
if(NOT MORROWTIDE_BLAKE3_DIR)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/setup)")
endif()
add_library(morrowtide_blake3 STATIC
  ${MORROWTIDE_BLAKE3_DIR}/blake3.c
  ${MORROWTIDE_BLAKE3_DIR}/blake3_dispatch.c
  ${MORROWTIDE_BLAKE3_DIR}/blake3_portable.c)
target_compile_definitions(morrowtide_blake3 PUBLIC
  BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512 BLAKE3_USE_NEON=0)
target_include_directories(morrowtide_blake3 SYSTEM PUBLIC ${MORROWTIDE_BLAKE3_DIR})
add_library(morrowtide::blake3 ALIAS morrowtide_blake3)

# The window: Dear ImGui with its GLFW and OpenGL 3 back ends (Debian's static library holds
# both), GLFW, OpenGL, GTK 3 for the native file dialog, and stb_image for the icon.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MORROWTIDE_GUI_DEPS REQUIRED IMPORTED_TARGET imgui glfw3 gl gtk+-3.0)
add_library(morrowtide_gui_deps INTERFACE)
target_link_libraries(morrowtide_gui_deps INTERFACE PkgConfig::MORROWTIDE_GUI_DEPS)
add_library(morrowtide::gui ALIAS morrowtide_gui_deps)

# Zstandard compresses the pages of the Parquet files written without DuckDB.
pkg_check_modules(MORROWTIDE_ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(morrowtide::zstd ALIAS PkgConfig::MORROWTIDE_ZSTD)

# stb_image decodes the embedded application icon (Debian's libstb holds the implementation).
pkg_check_modules(MORROWTIDE_STB REQUIRED IMPORTED_TARGET stb)
add_library(morrowtide::stb ALIAS PkgConfig::MORROWTIDE_STB)
