/*
 * Names the running system from uname, or just "POSIX" if that fails.
 */
#include "kept/system_description.h"

#include <sys/utsname.h>

std::string system_description() {
    struct utsname name;
    if (::uname(&name) != 0) return "POSIX";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}
