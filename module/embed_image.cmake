# Turns a compiled module program (ELF) into module_images/<NAME>_image.h and
# .cpp: the bytes to upload to 0x40100000 and the entry address.
# Arguments: ELF NAME SYMBOL OUT OBJCOPY NM.
set(bin ${OUT}/${NAME}.bin)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${bin} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "([0-9a-f]+) T program_start")
  message(FATAL_ERROR "${ELF} has no program_start")
endif()
set(entry ${CMAKE_MATCH_1})
if(NOT symbols MATCHES "([0-9a-f]+) [Bb] _bss_end")
  message(FATAL_ERROR "${ELF} has no _bss_end")
endif()
set(data_end ${CMAKE_MATCH_1})
file(SIZE ${bin} size)
math(EXPR rest "${size} % 4")
if(NOT rest EQUAL 0)
  message(FATAL_ERROR "${bin}: ${size} bytes, not whole words")
endif()
file(READ ${bin} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUT}/${NAME}_image.h.new
"// Made by the build from the module program ${NAME}: do not edit.
#pragma once

#include <cstdint>

inline constexpr int k${SYMBOL}ImageSize = ${size};
inline constexpr uint32_t k${SYMBOL}ImageLoadAddress = 0x40100000;
inline constexpr uint32_t k${SYMBOL}ImageEntryAddress = 0x${entry};
// The end of its data in data RAM (from 0x3FFE8000).
inline constexpr uint32_t k${SYMBOL}ImageDataEnd = 0x${data_end};
extern const unsigned char ${SYMBOL}Image[k${SYMBOL}ImageSize];
")
file(WRITE ${OUT}/${NAME}_image.cpp.new
"// Made by the build from the module program ${NAME}: do not edit.
#include \"module_images/${NAME}_image.h\"

const unsigned char ${SYMBOL}Image[k${SYMBOL}ImageSize] = {
    ${bytes}
};
")
# Unchanged outputs keep their times, so nothing that includes them rebuilds.
foreach(file ${NAME}_image.h ${NAME}_image.cpp)
  file(COPY_FILE ${OUT}/${file}.new ${OUT}/${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}/${file}.new)
endforeach()
