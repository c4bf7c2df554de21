// One command at a time in a window: the flash button, the terminal (F1) and
// the settings readout (F5) each claim the gate for as long as they run, and
// a command that finds it taken does nothing. While it is taken the window
// refuses to close: an update cut short leaves the module half written.
//
//     CommandGate::Claim claim = gate.try_claim();
//     if (!claim) return;          // another command runs
//     ...                          // the claim ends with `claim` or release()
//
// The front end draws the state (the flash button disabled while busy)
// through on_busy_changed. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Shown when the window is closed while a command runs.
inline constexpr const char* kWaitForCommand = "Идёт работа с устройством: дождитесь её окончания";

class CommandGate {
public:
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        explicit operator bool() const { return gate_ != nullptr; }
        void release();

    private:
        friend class CommandGate;
        explicit Claim(CommandGate* gate) : gate_(gate) {}
        CommandGate* gate_ = nullptr;
    };

    CommandGate() = default;
    CommandGate(const CommandGate&) = delete;
    CommandGate& operator=(const CommandGate&) = delete;

    // The gate for a new command; an empty claim while another holds it.
    Claim try_claim();
    bool busy() const { return busy_; }

    // Whether the window may close now; when not, close_refusal() is what
    // the window shows instead of closing.
    bool may_close() const { return !busy_; }
    static const char* close_refusal() { return kWaitForCommand; }

    // Called with the new state each time it changes, in the order added.
    // The number returned takes the listener off again (forget).
    int on_busy_changed(std::function<void(bool busy)> listener);
    void forget(int listener);
    // Expires when the gate is destroyed: a listener's owner that may
    // outlive the gate checks it before forget().
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    void set_busy(bool busy);

    bool busy_ = false;
    std::vector<std::pair<int, std::function<void(bool)>>> listeners_;
    int next_listener_ = 0;
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};
