// The system the tool runs on, as a log's header names it: "Linux
// 6.1.0-18-amd64 x86_64", "Windows 10.0.19045 (Wine 8.0)". Each system says
// it its own way (system/posix/system_description.cpp,
// system/win32/system_description.cpp).
#pragma once

#include <string>

std::string system_description();
