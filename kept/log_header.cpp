#include "kept/log_header.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "texts/russian_plural.h"

#ifdef _WIN32
#include <windows.h>

#include "system/win32/setupapi_ports.h"
#else
#include <sys/utsname.h>

#include "ports/sysfs_ports.h"
#include "link/serialport.h"
#endif

std::tm local_time(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

namespace {

std::tm utc_time(std::time_t when) {
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &when);
#else
    gmtime_r(&when, &utc);
#endif
    return utc;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

long long seconds_of(const std::tm& time) {
    return days_from_civil(time.tm_year + 1900LL, static_cast<unsigned>(time.tm_mon + 1),
                           static_cast<unsigned>(time.tm_mday)) *
               86400 +
           time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

void add_line(std::string& text, const std::string& line) {
    text += kLogRecordMark;
    text += line;
    text += "\r\n";
}

}  // namespace

int local_utc_offset_minutes(std::time_t when) {
    return static_cast<int>((seconds_of(local_time(when)) - seconds_of(utc_time(when))) / 60);
}

std::string log_header_text(const LogHeader& header) {
    // The local time as the technician's clock showed it, with its offset,
    // so that it lines up with a service centre's records elsewhere.
    const std::tm shown = utc_time(header.started + header.utc_offset_minutes * 60);
    const int offset = header.utc_offset_minutes < 0 ? -header.utc_offset_minutes : header.utc_offset_minutes;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %c%02d:%02d", shown.tm_year + 1900,
                  shown.tm_mon + 1, shown.tm_mday, shown.tm_hour, shown.tm_min, shown.tm_sec,
                  header.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);

    std::string text;
    add_line(text, "Pelorus Wi-Fi Firmware Update " + header.version);
    add_line(text, std::string("Начало: ") + stamp);
    add_line(text, "Система: " + header.system);
    if (!header.port.empty())
        add_line(text, "Порт: " + header.port +
                           (header.serial_number.empty() ? "" : ", серийный номер " + header.serial_number));
    if (!header.image_name.empty()) {
        std::string image = "Образ: " + header.image_name;
        if (header.image_size) image += ", " + russian_count(*header.image_size, kBytesForms);
        if (!header.image_md5.empty()) image += ", MD5 " + header.image_md5;
        add_line(text, image);
    }
    return text;
}

std::string log_outcome_text(const LogOutcome& outcome) {
    std::string text;
    if (outcome.messages.empty()) add_line(text, "Итог: сообщений не было");
    for (const std::string& message : outcome.messages) {
        // Each line of a message on a line of its own, as the box showed it.
        std::string::size_type start = 0;
        bool first = true;
        while (start <= message.size()) {
            std::string::size_type end = message.find('\n', start);
            if (end == std::string::npos) end = message.size();
            std::string line = message.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            add_line(text, (first ? "Итог: " : "      ") + line);
            first = false;
            start = end + 1;
        }
    }
    if (outcome.exit_status) add_line(text, "Код завершения: " + std::to_string(*outcome.exit_status));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", outcome.seconds);
    add_line(text, std::string("Длительность: ") + seconds + " с");
    return text;
}

std::string system_description() {
#ifdef _WIN32
    // GetVersionEx answers what the manifest allows; ntdll tells the truth.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    std::string text = "Windows";
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll) {
        auto get_version = reinterpret_cast<RtlGetVersionCall>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (get_version && get_version(&info) == 0)
            text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                    std::to_string(info.dwBuildNumber);
        using WineVersionCall = const char*(CDECL*)();
        auto wine_version = reinterpret_cast<WineVersionCall>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
        if (wine_version) text += std::string(" (Wine ") + wine_version() + ")";
    }
    return text;
#else
    struct utsname name;
    if (::uname(&name) != 0) return "POSIX";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
#endif
}

std::string port_serial_number(const std::string& port) {
    if (port.empty()) return "";
#ifdef _WIN32
    for (const PortRecord& record : SetupApiSerialPorts())
        if (::lstrcmpiA(record.portName.c_str(), port.c_str()) == 0) return record.serialNumber;
    return "";
#else
    // A name of udev's rule (/dev/pelorus-1024) leads to the tty itself.
    std::error_code error;
    std::filesystem::path device = serialport_device_path(port);
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    if (!error) device = target;
    const std::optional<UsbIdentity> identity = UsbIdentityFromSysfs("/sys", device.filename().string());
    return identity ? identity->serialNumber : "";
#endif
}
