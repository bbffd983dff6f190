# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<a::b> -DSYMBOL=<name> -P EmbedBinary.cmake
# Writes a C++ source that holds the bytes of INPUT as `const unsigned char SYMBOL[]` and
# their count as `const std::size_t SYMBOL_size`, in NAMESPACE.

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")

# Sixteen bytes to a line (CMake's regular expressions have no counted repetition).
string(REPEAT "[0-9a-f][0-9a-f]" 16 sixteenBytes)
string(REGEX REPLACE "(${sixteenBytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.
#include <cstddef>

namespace ${NAMESPACE}
{
extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;

alignas(8) const unsigned char ${SYMBOL}[] = {
${bytes}
};

const std::size_t ${SYMBOL}_size = ${byteCount};
} // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
