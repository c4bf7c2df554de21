# How a test program compiles. Nearly every test file includes GoogleTest
# and a handful of standard headers (the window's tests Qt's too): parsing
# them again for each file is a third of a test file's compile time, so each
# test program precompiles them once. UNITY groups a program's files into a
# few larger ones (CMake's unity build): faster still from scratch, but its
# generated files name the checkout's absolute path, so a compiler cache
# filled from another clone finds nothing; off unless asked for.
option(PELORUS_TEST_PCH "Precompile the headers that the test files share" ON)
option(PELORUS_UNITY_TESTS "Compile each test program's files in batches" OFF)

set(pelorus_test_headers
  <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <filesystem> <fstream> <functional>
  <memory> <optional> <sstream> <stdexcept> <string> <thread> <vector>)
set(pelorus_qt_test_headers <QApplication> <QPushButton> <QSignalSpy> <QTest> <QTimer>)

# pelorus_test_program(TARGET [QT]): QT for a program of the Qt window's tests.
function(pelorus_test_program target)
  cmake_parse_arguments(arg "QT" "" "" ${ARGN})
  if(PELORUS_TEST_PCH)
    set(headers ${pelorus_test_headers})
    if(arg_QT)
      list(APPEND headers ${pelorus_qt_test_headers})
    endif()
    # C++ only: a test program may have a C file of the module's.
    list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
    # GCC 12 at -O2 then sees overlapping or out-of-bounds copies inside
    # std::string's own concatenation, false alarms of that compiler that
    # its headers' system-header status hides without a precompiled header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow
                                             -Wno-stringop-overread)
    endif()
  endif()
  if(PELORUS_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
endfunction()
