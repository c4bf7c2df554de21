// The program's version, one number for the package, the programs and the
// log files' header: the project's version in CMakeLists.txt.
#pragma once

const char* pelorus_version();
