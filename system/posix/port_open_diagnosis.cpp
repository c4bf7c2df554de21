/*
 * Works out why a serial port could not be opened and which processes hold it, using stat and the
 * proc tree under proc_root. The diagnosis looks at the path first, then at the errno of the
 * failed open, and searches for holders only when neither settles the matter. Holders come from
 * the flock table or from a scan of open descriptors, and both lists pass through the same step
 * that adds process names.
 */
#include "link/port_open_failure.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

bool isPid(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

std::string processName(const std::string& proc_root, pid_t pid) {
    std::ifstream in(proc_root + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    // A process that ended since it was found has no comm to read and shows as "?".
    return name.empty() ? "?" : name;
}

// The flock owners of the file (device and inode as /proc/locks gives them).
std::vector<pid_t> flockOwners(const std::string& proc_root, const struct stat& file) {
    std::vector<pid_t> owners;
    std::ifstream in(proc_root + "/locks");
    std::string line;
    while (std::getline(in, line)) {
        // "1: FLOCK  ADVISORY  WRITE 12345 00:1a:3 0 EOF"
        std::istringstream fields(line);
        std::string index, kind, mode, access, where;
        long pid = 0;
        // A waiter's line has "->" before the kind, so it fails this test and only owners are
        // kept.
        if (!(fields >> index >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
        unsigned major_id = 0, minor_id = 0;
        unsigned long inode = 0;
        // Device numbers are hexadecimal, the inode decimal: "00:1a:3" is major 0, minor 26, inode
        // 3.
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &major_id, &minor_id, &inode) != 3) continue;
        if (major_id == major(file.st_dev) && minor_id == minor(file.st_dev) && inode == file.st_ino)
            owners.push_back(static_cast<pid_t>(pid));
    }
    return owners;
}

// Every process with a descriptor on the same device, as fuser finds them;
// `skip` (a process id, or 0) aside.
std::vector<pid_t> openers(const std::string& proc_root, const struct stat& device, pid_t skip = 0) {
    std::vector<pid_t> pids;
    const std::string skipped = skip > 0 ? std::to_string(skip) : std::string();
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator(proc_root, error)) {
        const std::string name = process.path().filename().string();
        if (!isPid(name) || name == skipped) continue;
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception, so that process is passed over.
        std::error_code fd_error;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fd_error)) {
            struct stat target;
            // stat follows the descriptor's link, and st_rdev names the device itself, so a second
            // node for the same device matches too.
            if (::stat(fd.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
                target.st_rdev == device.st_rdev) {
                pids.push_back(static_cast<pid_t>(std::stol(name)));
                // One match is enough: a process is listed once however many descriptors it has on
                // the device.
                break;
            }
        }
    }
    return pids;
}

std::vector<PortHolder> named(const std::string& proc_root, const std::vector<pid_t>& pids) {
    std::vector<PortHolder> holders;
    for (pid_t pid : pids) holders.push_back({pid, processName(proc_root, pid)});
    return holders;
}

bool isBusyError(int error) { return error == EBUSY || error == EWOULDBLOCK; }

}  // namespace

std::vector<PortHolder> port_holders(const std::string& path, const std::string& proc_root) {
    struct stat device;
    if (::stat(path.c_str(), &device) != 0) return {};
    std::vector<pid_t> pids = flockOwners(proc_root, device);
    // Without a flock owner, whoever merely has the device open is reported; a regular file gets
    // no such scan.
    if (pids.empty() && S_ISCHR(device.st_mode)) pids = openers(proc_root, device);
    return named(proc_root, pids);
}

std::vector<PortHolder> other_port_openers(const std::string& path, const std::string& proc_root) {
    struct stat device;
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
    // The caller may have the port open itself, so its own process is left out.
    return named(proc_root, openers(proc_root, device, ::getpid()));
}

PortOpenFailure diagnose_port_open(const std::string& path, int open_errno, const std::string& proc_root) {
    PortOpenFailure failure;
    failure.path = path;
    if (open_errno != 0) failure.error_text = std::strerror(open_errno);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // This errno comes from the stat just above, not from the failed open.
        failure.problem = errno == EACCES ? PortOpenProblem::PermissionDenied : PortOpenProblem::Missing;
        return failure;
    }
    if (!S_ISCHR(info.st_mode) || open_errno == ENOTTY) {
        failure.problem = PortOpenProblem::NotSerial;
        return failure;
    }
    if (open_errno == ENOENT || open_errno == ENODEV || open_errno == ENXIO) {
        failure.problem = PortOpenProblem::Missing;
        return failure;
    }
    // An open_errno of 0 means no error is known, so access() is asked instead.
    if (open_errno == EACCES || open_errno == EPERM ||
        (open_errno == 0 && ::access(path.c_str(), R_OK | W_OK) != 0)) {
        failure.problem = PortOpenProblem::PermissionDenied;
        return failure;
    }
    failure.holders = port_holders(path, proc_root);
    // A busy errno is enough even when no holder was found; with no errno, a found holder decides.
    if (isBusyError(open_errno) || (open_errno == 0 && !failure.holders.empty()))
        failure.problem = PortOpenProblem::Busy;
    else
        failure.problem = PortOpenProblem::Other;
    return failure;
}
