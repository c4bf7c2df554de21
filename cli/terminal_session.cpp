#include "cli/terminal_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/console.h"
#include "terminal/raw_capture.h"
#include "link/serialport.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long answers are still shown once nothing more is to be sent.
constexpr milliseconds kListenAfterLastWrite(1000);
// How long typed keys may wait while the session listens to the device.
constexpr milliseconds kInputLatency(20);
constexpr unsigned char kQuitKey = 0x1D;       // Ctrl-]
constexpr unsigned char kInterruptKey = 0x03;  // Ctrl-C
constexpr int kChunk = 4096;

// Line ends typed or piped in (CR, LF or CR LF) become one CR LF each.
class LineEnds {
public:
    std::string Translate(const unsigned char* data, int size) {
        std::string out;
        for (int i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            const bool after_cr = after_cr_;
            after_cr_ = c == '\r';
            if (c == '\r')
                out += "\r\n";
            else if (c == '\n')
                out += after_cr ? "" : "\r\n";
            else
                out += c;
        }
        return out;
    }

private:
    bool after_cr_ = false;
};

// Whether a text has arrived, also when it is split over several reads.
class AnswerWatch {
public:
    explicit AnswerWatch(std::string expected) : expected_(std::move(expected)) {}

    void Feed(const unsigned char* data, int size) {
        if (seen_ || expected_.empty()) return;
        tail_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        if (tail_.find(expected_) != std::string::npos) {
            seen_ = true;
            return;
        }
        if (tail_.size() >= expected_.size()) tail_.erase(0, tail_.size() - (expected_.size() - 1));
    }
    bool Seen() const { return seen_; }

private:
    std::string expected_;
    std::string tail_;
    bool seen_ = false;
};

// The last line the device sent that holds anything but blanks, for a
// self-test that got another answer than the one it waited for.
class LastLine {
public:
    void Feed(const unsigned char* data, int size) {
        for (int i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '\r' || c == '\n') {
                keep();
                current_.clear();
            } else if (current_.size() < kLongest) {
                current_ += c;
            }
        }
    }
    // "" when nothing came.
    std::string Text() const {
        std::string text = Trimmed(current_);
        return text.empty() ? last_ : text;
    }

private:
    static constexpr size_t kLongest = 80;
    static std::string Trimmed(const std::string& line) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) return "";
        return line.substr(first, line.find_last_not_of(" \t") - first + 1);
    }
    void keep() {
        if (std::string text = Trimmed(current_); !text.empty()) last_ = std::move(text);
    }
    std::string current_;
    std::string last_;
};

// What standard input has brought, handed from its reader thread to the
// session. Shared, so a reader still blocked when the session ends never
// touches freed memory.
struct InputQueue {
    std::mutex mutex;
    std::string bytes;
    bool ended = false;
};

void ReadInputInto(std::shared_ptr<InputQueue> queue) {
    unsigned char buffer[kChunk];
    for (;;) {
        int n = ConsoleSession::ReadInput(buffer, kChunk);
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (n <= 0) {
            queue->ended = true;
            return;
        }
        queue->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
}

void SendToDevice(const std::string& bytes) {
    if (bytes.empty()) return;
    serialport_write_raw(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

int MillisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::ceil<milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class Session {
public:
    explicit Session(const TerminalOptions& options)
        : options_(options), console_(!options.self_test), answer_(options.expect) {}

    int Run() {
        if (!serialport_connect(options_.port.c_str(), options_.baud)) {
            // Why, in the port's own text (held by whom, absent, no access), as flash says it.
            const std::string reason = serialport_open_failure_text();
            if (reason.empty())
                std::fprintf(stderr, "Не удаётся открыть порт \"%s\"\n", options_.port.c_str());
            else
                std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
        if (!options_.capture.empty() && !capture_.Start(options_.capture)) captureFailed();
        if (console_.Raw()) std::fprintf(stderr, "Ctrl-] или Ctrl-C завершает терминал.\r\n");
        if (!options_.self_test) {
            input_open_ = true;
            // Blocked in a read until input comes; left behind at the end.
            std::thread(ReadInputInto, input_).detach();
        }

        next_step_at_ = Clock::now() + kTerminalGreeting[0].delay;
        while (!ConsoleSession::StopRequested() && !quit_) {
            playGreeting();
            if (end_at_ && Clock::now() >= *end_at_) break;
            takeInput();
            readDevice();
        }
        serialport_disconnect();
        if (lost_) {
            // The console may still be raw here: every line end a CR LF.
            const char* end = console_.Raw() ? "\r\n" : "\n";
            std::fprintf(stderr, "%sПорт \"%s\" закрыт: устройство пропало (отключено или выключено)%s",
                         console_.Raw() ? end : "", options_.port.c_str(), end);
            if (options_.self_test) std::fprintf(stderr, "%s\n", kSelfTestFailed);
            return 1;
        }
        if (!options_.self_test) return 0;
        if (answer_.Seen()) {
            std::fprintf(stderr, "%s\n", kSelfTestPassed);
            return 0;
        }
        const std::string answered = last_line_.Text();
        if (answered.empty())
            std::fprintf(stderr, "%s\n", kSelfTestFailed);
        else
            std::fprintf(stderr, "%s\n", SelfTestOtherAnswerText(options_.expect, answered).c_str());
        return 1;
    }

private:
    bool greetingDone() const { return step_ >= kTerminalGreeting.size(); }

    // Writes the step that is due; once all are out and no input is to
    // come, the session has a second left.
    void playGreeting() {
        if (greetingDone() || Clock::now() < next_step_at_) return;
        SendToDevice(std::string(kTerminalGreeting[step_].bytes));
        if (++step_ < kTerminalGreeting.size())
            next_step_at_ = Clock::now() + kTerminalGreeting[step_].delay;
        else if (!input_open_)
            end_at_ = Clock::now() + kListenAfterLastWrite;
    }

    void takeInput() {
        if (!input_open_) return;
        std::string bytes;
        bool ended;
        {
            std::lock_guard<std::mutex> lock(input_->mutex);
            bytes.swap(input_->bytes);
            ended = input_->ended;
        }
        if (console_.Raw()) {
            size_t quit = bytes.find_first_of(std::string{static_cast<char>(kQuitKey), static_cast<char>(kInterruptKey)});
            if (quit != std::string::npos) {
                bytes.resize(quit);
                quit_ = true;
            }
        }
        SendToDevice(line_ends_.Translate(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size())));
        if (ended) {
            input_open_ = false;
            if (greetingDone()) end_at_ = Clock::now() + kListenAfterLastWrite;
        }
    }

    // Waits a short slice for the device (never past the next step or the
    // end) and passes on what came.
    void readDevice() {
        int wait = kInputLatency.count();
        if (!greetingDone()) wait = std::min(wait, MillisecondsUntil(next_step_at_));
        if (end_at_) wait = std::min(wait, MillisecondsUntil(*end_at_));
        const auto began = Clock::now();
        unsigned char buffer[kChunk];
        int n = serialport_read_available(buffer, kChunk, wait);
        if (n <= 0 && serialport_device_lost()) {
            lost_ = true;
            quit_ = true;
            return;
        }
        if (n <= 0) {
            // A line that has gone (hang-up) answers at once: do not spin.
            std::this_thread::sleep_until(began + milliseconds(wait));
            return;
        }
        if (output_open_ && std::fwrite(buffer, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
            // Nobody reads the output any more: a terminal session is over,
            // a self-test still has its verdict to give.
            output_open_ = false;
            if (!options_.self_test) quit_ = true;
        }
        std::fflush(stdout);
        if (capture_.Active() && !capture_.Write(buffer, static_cast<size_t>(n))) captureFailed();
        answer_.Feed(buffer, n);
        last_line_.Feed(buffer, n);
    }

    void captureFailed() {
        std::fprintf(stderr, "Не удаётся записать файл захвата \"%s\": %s; терминал работает без него\n",
                     options_.capture.c_str(), capture_.Error().c_str());
    }

    const TerminalOptions& options_;
    ConsoleSession console_;
    RawCapture capture_;
    AnswerWatch answer_;
    LastLine last_line_;
    LineEnds line_ends_;
    std::shared_ptr<InputQueue> input_ = std::make_shared<InputQueue>();
    size_t step_ = 0;
    Clock::time_point next_step_at_;
    std::optional<Clock::time_point> end_at_;
    bool input_open_ = false;
    bool output_open_ = true;
    bool quit_ = false;
    bool lost_ = false;  // the device went away
};

}  // namespace

std::string SelfTestOtherAnswerText(const std::string& expected, const std::string& answered) {
    return "Самопроверка не пройдена: модуль ответил «" + answered + "», а ожидался ответ «" + expected + "»";
}

int run_terminal_session(const TerminalOptions& options) {
    return Session(options).Run();
}
