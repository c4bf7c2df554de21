# Precompiled headers: the headers that most files of a program include
# (GoogleTest and the standard library's most used for the tests, Qt's for
# the windows) are a third to two thirds of each file's compile time; each
# program parses them once instead.
option(PELORUS_PCH "Precompile the headers that a program's files share" ON)
# UNITY groups a test program's files into a few larger ones (CMake's unity
# build): faster still from nothing, but its generated files name the
# checkout's absolute path, so a compiler cache filled from another clone
# finds nothing; off unless asked for.
option(PELORUS_UNITY_TESTS "Compile each test program's files in batches" OFF)

# pelorus_precompile_headers(TARGET HEADER...): C++ files only (a test
# program may have a C file of the module's).
function(pelorus_precompile_headers target)
  if(NOT PELORUS_PCH)
    return()
  endif()
  set(headers ${ARGN})
  list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
  target_precompile_headers(${target} PRIVATE ${headers})
  # GCC 12 at -O2 then sees overlapping or out-of-bounds copies inside
  # std::string's own code, false alarms of that compiler that its headers'
  # system-header status hides without a precompiled header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-restrict
                                             -Wno-stringop-overflow -Wno-stringop-overread>)
  endif()
endfunction()

set(pelorus_test_headers
  <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <filesystem> <fstream> <functional>
  <memory> <optional> <sstream> <stdexcept> <string> <thread> <vector>)
set(pelorus_qt_test_headers <QApplication> <QPushButton> <QSignalSpy> <QTest> <QTimer>)

# pelorus_test_program(TARGET [QT]): QT for a program of the Qt window's tests.
function(pelorus_test_program target)
  cmake_parse_arguments(arg "QT" "" "" ${ARGN})
  set(headers ${pelorus_test_headers})
  if(arg_QT)
    list(APPEND headers ${pelorus_qt_test_headers})
  endif()
  pelorus_precompile_headers(${target} ${headers})
  if(PELORUS_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
endfunction()
