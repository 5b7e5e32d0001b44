# Writes a C++ source that holds the bytes of a file as a constant array.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<function name> -P EmbedFile.cmake
# The source defines `std::span<const uint8_t> morrowtide::SYMBOL()`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT} by cmake/EmbedFile.cmake; do not edit.
#include <cstdint>
#include <span>

namespace morrowtide {
namespace {
const uint8_t ${SYMBOL}_bytes[${byte_count}] = {
    ${bytes}
};
}  // namespace

std::span<const uint8_t> ${SYMBOL}() { return ${SYMBOL}_bytes; }

}  // namespace morrowtide
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
