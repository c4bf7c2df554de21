// Another program that has a port open the plain way, without a lock and
// without asking for exclusive use, as a script or a terminal program that
// does not lock would: a child process of the given name that opens the path
// for reading and waits until the object goes. Tests of the refusal of a
// port that someone else has open.
#pragma once

#include <sys/types.h>

#include <string>

class PortReader {
public:
    // Returns once the child has the port open; opened() says whether it could.
    PortReader(const std::string& path, const std::string& name);
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    bool opened() const { return opened_; }
    pid_t pid() const { return pid_; }
    // "name (PID n)", as the tool names a holder.
    std::string named() const;

private:
    pid_t pid_ = -1;
    int done_ = -1;  // closing it ends the child
    bool opened_ = false;
    std::string name_;
};
