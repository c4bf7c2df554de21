#include "cli/system_ports.h"

#ifdef _WIN32
#include "flow/setupapi_ports.h"
#else
#include "flow/sysfs_ports.h"
#endif

std::vector<PortRecord> system_ports([[maybe_unused]] const std::string& sysfs_root) {
#ifdef _WIN32
    return SetupApiSerialPorts();
#else
    return SysfsSerialPorts(sysfs_root);
#endif
}
