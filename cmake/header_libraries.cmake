# The header-only libraries from Debian, as targets for both builds:
# CLI11::CLI11 (command-line parsing) and pelorus_rapidjson (the settings text).
# A cross build for Windows cannot search the host's /usr/include as a whole
# (its C library headers would shadow MinGW's), so there the two libraries'
# header folders are linked into a folder of their own in the build tree.
if(CMAKE_CROSSCOMPILING)
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(folder CLI rapidjson)
    if(NOT EXISTS /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${host_headers})
  add_library(pelorus_rapidjson INTERFACE)
  target_include_directories(pelorus_rapidjson SYSTEM INTERFACE ${host_headers})
else()
  find_package(CLI11 CONFIG REQUIRED)
  # RapidJSON's headers sit in the compiler's default include path.
  find_package(RapidJSON REQUIRED)
  add_library(pelorus_rapidjson INTERFACE)
endif()
