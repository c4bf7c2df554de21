/*
 * Picks the platform's port lister at compile time, so callers need no #ifdef of their own.
 */
#include "cli/system_ports.h"

#ifdef _WIN32
#include "system/win32/setupapi_ports.h"
#else
#include "ports/sysfs_ports.h"
#endif

std::vector<PortRecord> system_ports([[maybe_unused]] const std::string& sysfs_root) {
#ifdef _WIN32
    return SetupApiSerialPorts();
#else
    return SysfsSerialPorts(sysfs_root);
#endif
}
