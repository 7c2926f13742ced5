# Writes OUTPUT, a C++ source defining the bytes of INPUT (empty when INPUT is empty) as
# `const unsigned char NAME[]` and `const std::size_t NAME_size`, in namespace druvanta::embedded.
if(INPUT)
  file(READ "${INPUT}" hex HEX)
else()
  set(hex "")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}.\n#include <cstddef>\n"
  "namespace druvanta::embedded {\n"
  "extern const unsigned char ${NAME}[] = {${bytes}0x00};\n"
  "extern const std::size_t ${NAME}_size = sizeof(${NAME}) - 1;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
