// Plays the diagnostic terminal's greeting (terminal/terminal_greeting.h: "WRUN",
// then "TST\r\n" twice, a second apart) on a window's timer, one step per
// tick, so the window stays alive and the answers appear while it plays.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class CommandGate;
class WindowTimer;

// Writes bytes to the terminal's port; nothing when it is closed.
using PortWriter = std::function<void(std::string_view bytes)>;

// Plays the greeting, one step per timer tick. start() while it plays drops
// the rest and starts over, so two greetings never interleave on the line.
class TerminalGreetingPlayer {
public:
    explicit TerminalGreetingPlayer(WindowTimer& timer) : timer_(timer) {}
    ~TerminalGreetingPlayer();
    TerminalGreetingPlayer(const TerminalGreetingPlayer&) = delete;
    TerminalGreetingPlayer& operator=(const TerminalGreetingPlayer&) = delete;

    // Stops whenever a command claims `gate`.
    void yield_to(CommandGate& gate);
    void start(PortWriter write);
    void stop();
    bool running() const;
    // Called after the last step has been written.
    void on_finished(std::function<void()> finished) { finished_ = std::move(finished); }

private:
    void schedule_next();
    void write_step();

    WindowTimer& timer_;
    PortWriter write_;
    std::size_t next_ = 0;
    std::function<void()> finished_;
    CommandGate* gate_ = nullptr;
    std::weak_ptr<const void> gate_alive_;
    int gate_listener_ = 0;
};
