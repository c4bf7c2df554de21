/*
 * Forks a child that opens the path and then blocks on a pipe, so a second process has the port
 * open while the object lives. One pipe brings the child's one-byte answer to the constructor, the
 * other only signals the end by being closed.
 */
#include "port_reader.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

PortReader::PortReader(const std::string& path, const std::string& name) : name_(name) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::prctl(PR_SET_NAME, name.c_str());
        ::close(done[1]);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        const char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        // The child closed its own copy of the write end above; with that open, this read would
        // never see end of file.
        char end;
        (void)!::read(done[0], &end, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char c = 'n';
    // A child that died without answering gives end of file here, which counts as not opened.
    opened_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
}

// The close comes first: waitpid would otherwise wait for a child that is still blocked in its
// read.
PortReader::~PortReader() {
    ::close(done_);
    ::waitpid(pid_, nullptr, 0);
}

std::string PortReader::named() const { return name_ + " (PID " + std::to_string(pid_) + ")"; }
