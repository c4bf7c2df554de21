# The difference benchmark's two releases of one program of real code for
# the module's core: picolibc's objects, optimised for speed, linked whole at
# fixed addresses (release_builds.ld), so that calls and literals hold
# absolute addresses as a firmware's do. The next release differs as a next
# release does: one object added early in the link order (strftime, which
# moves every address after it) and one object rebuilt differently (vfprintf
# from the library built for size).
#
#   cmake -DGCC=... -DAR=... -DOBJCOPY=... -DSPEED=libc.a -DSIZE=libc.a
#         -DDUMMY_HOST=libdummyhost.a -DSCRIPT=release_builds.ld
#         -DARITH=arith.c -DOUT=dir -P release_builds.cmake
# writes OUT/last.bin and OUT/next.bin.
set(added libc_time_strftime.c.o)
set(rebuilt libc_tinystdio_vfprintf.c.o)
# The largest character set tables but one: the linker script places them
# elsewhere.
set(left_out_pattern "iconv_ccs_(big5|ksx1001|cns11643_plane[12]|cns11643_plane14|jis_x0208_1990)\\.c\\.o$")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${errors}")
  endif()
endfunction()

foreach(library SPEED SIZE)
  file(REMOVE_RECURSE "${OUT}/${library}")
  file(MAKE_DIRECTORY "${OUT}/${library}")
  run("${AR}" x "${${library}}" WORKING_DIRECTORY "${OUT}/${library}")
endforeach()
execute_process(COMMAND "${AR}" t "${SPEED}" OUTPUT_VARIABLE members RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${AR} t ${SPEED} failed")
endif()
string(STRIP "${members}" members)
string(REPLACE "\n" ";" members "${members}")

set(last "")
set(next "")
foreach(member IN LISTS members)
  if(member MATCHES "${left_out_pattern}" OR member STREQUAL added)
    continue()
  endif()
  list(APPEND last "${OUT}/SPEED/${member}")
  if(member STREQUAL rebuilt)
    list(APPEND next "${OUT}/SIZE/${member}")
  else()
    list(APPEND next "${OUT}/SPEED/${member}")
  endif()
  list(LENGTH next count)
  if(count EQUAL 3)
    list(APPEND next "${OUT}/SPEED/${added}")
  endif()
endforeach()

foreach(release last next)
  run("${GCC}" -nostdlib -T "${SCRIPT}" -Wl,-e,0 "-Wl,-Map,${OUT}/${release}.map" -o "${OUT}/${release}.elf"
      ${${release}} "${ARITH}" "${DUMMY_HOST}" -lgcc)
  run("${OBJCOPY}" -O binary "${OUT}/${release}.elf" "${OUT}/${release}.bin")
endforeach()
