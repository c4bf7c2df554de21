/*
 * Stands in for the windows' own side so that the shared flows can run in a plain test process.
 * What a flow would show, whether from the window itself or from an update's front end, goes
 * through one recording method into lists that a mutex guards, since the update reports from the
 * worker thread. Jobs run on a real thread and are joined before the call returns, so their
 * results and exceptions are settled by then. The timer, the terminal and the settings side keep
 * what they are asked for in members that a test reads or sets.
 */
#include "test_window.h"

#include "update/native_packaged_link.h"
#include "link/log_record.h"
#include "link/serialport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

void TestWindow::show_message(const std::string& text) {
    record(text);
}

void TestWindow::show_failure(const std::string& text) {
    record(text, true);
}

void TestWindow::record(const std::string& text, bool failure) {
    if (on_message)
        on_message(text);
    // As the windows' message boxes do: the log file's outcome names it.
    log_record_message(text);
    // Locked after the hook has run: the mutex is not recursive, and a hook that calls messages()
    // or clear_messages() would otherwise block on its own thread. While the hook runs, its text
    // is not yet in the lists.
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
    if (failure)
        failures_.push_back(text);
}

void TestWindow::clear_messages() {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    failures_.clear();
}

std::vector<std::string> TestWindow::messages() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> TestWindow::failures() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void TestWindow::run_on_worker(const std::function<void()>& job) {
    ++jobs;
    // An exception that left the thread's function would end the process, so it is carried over
    // and thrown again on the calling thread after the join.
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Must not throw: leaving here with the worker not joined would end the process.
    if (during_job)
        during_job();
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

namespace {

class TestProgress : public LoaderProgress {
public:
    explicit TestProgress(std::atomic<int>& bar) : bar_(bar) {}
    void setMaximum(int) override {}
    void setPosition(int position) override { bar_ = position; }
    void step() override { ++bar_; }
    void pump() override {}

private:
    std::atomic<int>& bar_;
};

class TestFrontEnd : public UpdateFrontEnd {
public:
    TestFrontEnd(TestWindow& window, TestFlashButton& button) : window_(window), button_(button), progress_(button.bar) {}
    void showMessage(const std::string& text) override {
        // Read before the message is recorded, so a hook that acts on the message cannot change
        // the value kept.
        button_.bar_at_message.push_back(button_.bar);
        window_.record(text);
    }
    void showFailure(const std::string& text) override {
        button_.bar_at_message.push_back(button_.bar);
        window_.record(text, true);
    }
    LoaderProgress* progress() override { return &progress_; }

private:
    TestWindow& window_;
    TestFlashButton& button_;
    TestProgress progress_;
};

}  // namespace

void TestFlashButton::check_port(const std::string& port) {
    const bool opened = serialport_connect(port.c_str(), 9600) != 0;
    // Closed whatever the outcome, so the check does not keep the port from the upload that
    // follows.
    serialport_disconnect();
    if (!opened)
        throw std::runtime_error("Ошибка открытия " + port);
}

std::optional<ChosenFile> TestFlashButton::choose_file(const FileFilter& filter) {
    ++dialogs;
    filter_seen = file_filter_text(filter);
    if (!answer)
        return std::nullopt;
    return ChosenFile{*answer, *answer};
}

std::unique_ptr<UpdateFrontEnd> TestFlashButton::update_front_end(UpdateKind kind, uint32_t) {
    kinds.push_back(kind);
    return std::make_unique<TestFrontEnd>(window_, *this);
}

namespace {

class ThrowingPackagedLink : public NativePackagedLink {
public:
    ThrowingPackagedLink(const std::string& port, std::string what) : NativePackagedLink(port), what_(std::move(what)) {}
    bool sendWait(const uint8_t*, size_t, const std::string&, int) override { throw std::runtime_error(what_); }

private:
    std::string what_;
};

}  // namespace

std::unique_ptr<PackagedLink> TestFlashButton::packaged_link(const std::string& port) {
    if (link_throws)
        return std::make_unique<ThrowingPackagedLink>(port, *link_throws);
    return std::make_unique<NativePackagedLink>(port);
}

void ManualTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    delays.push_back(delay);
    fire_ = std::move(fire);
}

bool ManualTimer::fire() {
    if (!fire_)
        return false;
    // Moved out before the call, so the callback may start the timer again without its new
    // callback being lost. The explicit null is needed because a moved-from std::function has no
    // promised state.
    std::function<void()> fire = std::move(fire_);
    fire_ = nullptr;
    fire();
    return true;
}

TestTerminal::~TestTerminal() {
    close();
}

void TestTerminal::close() {
    if (fd >= 0)
        ::close(fd);
    // Marks the descriptor as closed, so a second close, from open_port or the destructor, does
    // nothing.
    fd = -1;
}

void TestTerminal::reset_view(const std::string& file) {
    ++resets;
    capture_file = file;
    close();
}

void TestTerminal::open_port(const std::string& port) {
    close();
    const int opened = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
        throw std::runtime_error("Ошибка открытия " + port);
    // Does not wait: a lock held through another open of the same port fails at once. The new
    // descriptor is then closed and fd stays -1.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        ::close(opened);
        throw std::runtime_error("Ошибка открытия " + port);
    }
    fd = opened;
}

PortWriter TestTerminal::port_writer() {
    // Reads fd at each write, so one writer follows a port that is closed and opened again; with
    // no port open the bytes are dropped. It must not outlive this object.
    return [this](std::string_view bytes) {
        if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) < 0)
            throw std::runtime_error("write failed");
    };
}

std::optional<std::string> TestSettings::terminal_holding(const std::string& port) {
    // Empty means that no port is held, so an empty request must not match it.
    if (!terminal_port.empty() && terminal_port == port)
        return terminal_port;
    return std::nullopt;
}

void TestSettings::show_stage(const std::string& text) {
    stages.push_back(text);
}

void TestSettings::show_settings(const std::vector<SettingsRow>& rows) {
    shown = rows;
}
