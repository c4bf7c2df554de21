#include "sim/device.h"

#include "sim/device_state.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

// Bytes taken from the pseudo-terminal ahead of the line time: a real UART
// would not hold more.
constexpr size_t kReadAhead = 256;

// The module's receive FIFO: what it keeps of the bytes that arrive while it
// is busy erasing; the rest are lost.
constexpr size_t kModuleFifo = 128;

// How often a device whose port nobody has open looks whether someone opened
// it: short beside any time-out of the tool, long beside a wake-up's cost.
constexpr std::chrono::milliseconds kClosedPortLook(10);

Options checked(Options options) {
    if (std::string error = checkOptions(options); !error.empty()) throw std::invalid_argument(error);
    return options;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

timespec toTimespec(Clock::duration d) {
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

Device::Device(Options options) : state_(std::make_unique<State>(checked(std::move(options)))) {
    State& s = *state_;
    s.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s.master < 0) fail("posix_openpt");
    if (grantpt(s.master) != 0 || unlockpt(s.master) != 0) fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(s.master, name, sizeof name) != 0) fail("ptsname_r");
    s.slave_path = name;
    // The line's settings live with the terminal, not with a descriptor:
    // raw from the start, whoever opens the port later. The client side is
    // not kept open: a device holds only its own end of the line.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0) fail("open slave");
    makeRaw(slave);
    ::close(slave);
    makeRaw(s.master);
    int flags = fcntl(s.master, F_GETFL);
    fcntl(s.master, F_SETFL, flags | O_NONBLOCK);
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
    if (const std::string& link = s.options.link_path; !link.empty()) {
        // A link left by a device that went before is replaced; anything else is not ours.
        struct stat info {};
        if (::lstat(link.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(link.c_str());
        if (::symlink(name, link.c_str()) != 0) fail(("symlink " + link).c_str());
    }
}

namespace {

// Removes the link if it still names this device's terminal.
void removeLink(const std::string& link, const std::string& target) {
    if (link.empty()) return;
    char named[256];
    const ssize_t n = ::readlink(link.c_str(), named, sizeof named);
    if (n > 0 && std::string(named, static_cast<size_t>(n)) == target) ::unlink(link.c_str());
}

}  // namespace

Device::~Device() {
    stop();
    State& s = *state_;
    removeLink(s.options.link_path, s.slave_path);
    for (int fd : {s.master, s.wake[0], s.wake[1]})
        if (fd >= 0) ::close(fd);
}

const std::string& Device::slavePath() const { return state_->slave_path; }

void Device::start() {
    State& s = *state_;
    if (s.running || s.hung_up) return;
    s.running = true;
    s.thread = std::thread([this] { serve(); });
}

void Device::stop() {
    State& s = *state_;
    if (!s.running) return;
    const char stop_byte = 1;
    while (::write(s.wake[1], &stop_byte, 1) < 0 && errno == EINTR) {
    }
    s.thread.join();
    s.running = false;
    char drain[16];
    while (::read(s.wake[0], drain, sizeof drain) > 0) {
    }
}

void Device::hangUp() {
    State& s = *state_;
    if (!s.running) {
        unplug();
        return;
    }
    // The serving thread unplugs and ends; once joined, the line is gone.
    s.hang_up_requested = true;
    const char wake_byte = 1;
    while (::write(s.wake[1], &wake_byte, 1) < 0 && errno == EINTR) {
    }
    s.thread.join();
    s.running = false;
}

bool Device::hungUp() const { return state_->hung_up; }

bool Device::hangUpDue() const {
    const State& s = *state_;
    const int after = s.options.faults.hang_up_after_bytes;
    const int program_after = s.options.faults.hang_up_after_program_bytes;
    return s.hang_up_requested || (after >= 0 && s.received.size() >= static_cast<size_t>(after)) ||
           (program_after >= 0 && s.controller.programBytesTaken() >= static_cast<uint64_t>(program_after));
}

void Device::unplug() {
    State& s = *state_;
    if (s.hung_up) return;
    // Recorded before the line goes, so that whoever sees the tool notice
    // it finds the device unplugged.
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.journal.add(makeEvent(Event::Fault, s.controller.mode(),
                                "unplugged after " + std::to_string(s.received.size()) + " bytes from the tool"));
    }
    s.hung_up = true;
    // As a pulled USB device: the far end's reads and writes fail from now
    // on, and its name is gone.
    if (s.master >= 0) ::close(s.master);
    s.master = -1;
    removeLink(s.options.link_path, s.slave_path);
    std::lock_guard<std::mutex> lock(s.progress_mutex);
    ++s.generation;
    s.progress.notify_all();
}

void Device::queueOutput(std::chrono::steady_clock::time_point cause) {
    State& s = *state_;
    const Faults& f = s.options.faults;
    const size_t taken = s.received.size();
    if (f.silent_after_bytes >= 0 && taken >= static_cast<size_t>(f.silent_after_bytes)) {
        if (!s.silenced) {
            s.silenced = true;
            s.outgoing.clear();
            s.journal.add(makeEvent(Event::Fault, s.controller.mode(),
                                    "silent from byte " + std::to_string(taken) + " on"));
        }
        s.outbox.clear();
        return;
    }
    for (Outgoing& out : s.outbox) {
        std::chrono::milliseconds delay = out.delay;
        if (!s.answered_late && f.late_answer_after_bytes >= 0 && taken >= static_cast<size_t>(f.late_answer_after_bytes)) {
            s.answered_late = true;
            delay += std::chrono::milliseconds(f.late_answer_ms);
            s.journal.add(makeEvent(Event::Fault, s.controller.mode(),
                                    "answer to byte " + std::to_string(taken) + " delayed by " +
                                        std::to_string(f.late_answer_ms) + " ms"));
        }
        s.outgoing.push_back({std::move(out.bytes), 0, cause + delay});
    }
    s.outbox.clear();
}

void Device::serve() {
    State& s = *state_;
    bool write_blocked = false;
    bool master_broken = false;
    for (;;) {
        bool hang_up;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            hang_up = hangUpDue();
        }
        if (hang_up) {
            unplug();
            return;
        }

        // When is the next byte due in either direction?
        Clock::time_point wake_at = Clock::time_point::max();
        if (!s.incoming.empty()) wake_at = std::min(wake_at, s.incoming.front().arrival);
        if (!s.fifo.empty()) wake_at = std::min(wake_at, s.fifo.front().arrival);
        if (!s.outgoing.empty() && !write_blocked) wake_at = std::min(wake_at, s.tx.doneAt(s.outgoing.front().ready, 0));
        // Nobody has the port open (the master reports a hang-up until
        // someone does): look again shortly, without spinning.
        if (master_broken) wake_at = std::min(wake_at, Clock::now() + kClosedPortLook);

        pollfd fds[2] = {{s.wake[0], POLLIN, 0}, {s.master, 0, 0}};
        if (!master_broken && s.incoming.size() < kReadAhead) fds[1].events |= POLLIN;
        if (write_blocked) fds[1].events |= POLLOUT;
        // A hang-up is reported whatever is asked for: leave the master out
        // entirely when nothing is wanted from it, or it would wake us at once.
        if (master_broken || fds[1].events == 0) fds[1].fd = -1;
        timespec timeout{};
        const bool forever = wake_at == Clock::time_point::max();
        if (!forever) timeout = toTimespec(wake_at - Clock::now());
        int ready = ::ppoll(fds, 2, forever ? nullptr : &timeout, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (s.hang_up_requested) unplug();
            return;
        }

        master_broken = false;
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[kReadAhead];
            ssize_t n = ::read(s.master, buf, kReadAhead - s.incoming.size());
            const Clock::time_point seen = Clock::now();
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i) s.incoming.push_back({buf[i], s.rx.doneAt(seen, static_cast<size_t>(i))});
                s.rx.advance(seen, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                master_broken = true;  // nobody has the port open
            }
        }
        if (ready > 0 && (fds[1].revents & POLLOUT)) write_blocked = false;

        // Hand the bytes that have come through to the controller.
        Clock::time_point now = Clock::now();
        bool served = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            served = feedController(now);
            hang_up = hangUpDue();
        }
        // Unplugged with the last byte taken: its answer never goes out.
        if (hang_up) {
            unplug();
            return;
        }

        // Put out what the line has had time to carry.
        while (!s.outgoing.empty() && !write_blocked) {
            Pending& out = s.outgoing.front();
            size_t due = s.tx.throughBy(out.ready, out.bytes.size() - out.sent, now);
            if (due == 0) break;
            ssize_t n = ::write(s.master, out.bytes.data() + out.sent, due);
            if (n < 0) {
                if (errno == EAGAIN) write_blocked = true;
                else if (errno != EINTR) master_broken = true;
                break;
            }
            s.tx.advance(out.ready, static_cast<size_t>(n));
            out.sent += static_cast<size_t>(n);
            if (out.sent == out.bytes.size()) s.outgoing.pop_front();
            served = true;
        }

        if (served) {
            std::lock_guard<std::mutex> lock(s.progress_mutex);
            ++s.generation;
            s.progress.notify_all();
        }
    }
}

bool Device::feedController(std::chrono::steady_clock::time_point now) {
    State& s = *state_;
    bool fed = false;
    for (;;) {
        // Bytes that came while the module was busy go to its FIFO or are lost.
        while (!hangUpDue() && !s.incoming.empty() && s.incoming.front().arrival <= now &&
               s.incoming.front().arrival < s.busy_until) {
            s.received.push_back(s.incoming.front().byte);
            if (s.fifo.size() < kModuleFifo)
                s.fifo.push_back({s.incoming.front().byte, s.busy_until});
            else
                ++s.lost;
            s.incoming.pop_front();
            fed = true;
        }
        Incoming in;
        if (!s.fifo.empty()) {
            if (s.fifo.front().arrival > now) break;
            in = s.fifo.front();
            s.fifo.pop_front();
        } else if (!hangUpDue() && !s.incoming.empty() && s.incoming.front().arrival <= now) {
            in = s.incoming.front();
            s.incoming.pop_front();
            s.received.push_back(in.byte);
        } else {
            break;
        }
        s.controller.feed(in.byte);
        queueOutput(in.arrival);
        if (const std::chrono::milliseconds busy = s.controller.takeBusyTime(); busy.count() > 0) {
            s.busy_until = in.arrival + busy;
            for (Incoming& waiting : s.fifo) waiting.arrival = std::max(waiting.arrival, s.busy_until);
        }
        fed = true;
    }
    if (s.lost > 0) {
        s.journal.add(makeEvent(Event::Fault, s.controller.mode(),
                                std::to_string(s.lost) + " bytes lost: they came while the module was erasing and its FIFO was full"));
        s.lost = 0;
    }
    return fed;
}

}  // namespace sim
