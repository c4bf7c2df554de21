/*
 * Locks a file from a forked child, because record locks do not conflict within one process; the
 * child reports the lock on one pipe and exits on a byte from the other.
 */
#include "file_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

FileHolder::FileHolder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(go_) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
        (void)!::write(ready[1], "1", 1);
        char byte;
        (void)!::read(go_[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // Needs ready[1] closed above: a child that exits without the lock then gives end of file here
    // instead of an endless wait.
    held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

FileHolder::~FileHolder() { release(); }

void FileHolder::release() {
    if (pid_ <= 0) return;
    (void)!::write(go_[1], "1", 1);
    ::waitpid(pid_, nullptr, 0);
    ::close(go_[0]);
    ::close(go_[1]);
    // Makes the destructor's call do nothing after an explicit release.
    pid_ = -1;
}
