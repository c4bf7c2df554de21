// Windows: device notifications for the serial port interface, sent to a
// message-only window on a thread of the source's own; or, for the tests
// (Wine announces no COM ports), a change notification on a test tree's
// class\tty folder. Either thread lists the ports again at each
// notification, in the order they come, and hands the changes to next().
// windows.h first: dbt.h builds on its types.
#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "devices/device_arrivals.h"
#include "system/win32/setupapi_ports.h"
#include "ports/sysfs_ports.h"
#include "link/wide_text.h"

namespace {

constexpr const wchar_t* kWindowClass = L"PelorusDeviceArrivals";
// GUID_DEVINTERFACE_COMPORT (its header, ntddser.h, is meant for drivers).
constexpr GUID kSerialPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// One worker thread runs either watchSystem() or watchTree() and feeds pending_; next() takes from
// it on the caller's thread. stop() and fail() both end the stream by setting stopped_, and
// error() tells them apart: it stays empty unless the watch broke down after it had started.
class WindowsArrivals : public DeviceArrivals {
public:
    // Blocks until the worker is watching and has made its first listing, or has given up; an
    // empty error means the former. Changes found by that listing are already queued when the
    // constructor returns.
    WindowsArrivals(const ArrivalSourceOptions& options, std::string& error)
        : tree_(options.tree_root), presence_(options.device_folder) {
        // Manual reset: once set it stays set, so a stop() that comes while the worker is busy
        // listing is still seen at its next wait.
        stop_event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::promise<std::string> started;
        std::future<std::string> outcome = started.get_future();
        worker_ = std::thread([this, &started] {
            if (tree_.empty()) watchSystem(started);
            else watchTree(started);
        });
        error = outcome.get();
        ready_ = error.empty();
    }

    // stop() comes before join(), or the worker would wait on. The event is closed only after the
    // join, since watchTree() may be waiting on it until then.
    ~WindowsArrivals() override {
        stop();
        if (worker_.joinable()) worker_.join();
        ::CloseHandle(stop_event_);
    }

    bool ready() const { return ready_; }

    std::optional<DeviceArrival> next() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || !pending_.empty(); });
        // A stop wins over the queue: changes still in pending_ are not delivered.
        if (stopped_) return std::nullopt;
        DeviceArrival arrival = std::move(pending_.front());
        pending_.pop_front();
        return arrival;
    }

    void stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        ::SetEvent(stop_event_);
        // Only the thread that created a window can destroy it, so the worker is asked by message.
        // With watchTree() window_ stays null and the event alone ends the wait.
        if (HWND window = window_.load()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    }

    std::string error() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    // Runs on the worker thread. The ports are listed before the lock is taken, so a slow listing
    // does not hold up next() or stop().
    void relist() {
        std::vector<DeviceArrival> changes =
            presence_.relisted(tree_.empty() ? SetupApiSerialPorts() : SysfsSerialPorts(tree_));
        if (changes.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (DeviceArrival& change : changes) pending_.push_back(std::move(change));
        }
        changed_.notify_all();
    }

    void fail(const std::string& why) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = why;
            stopped_ = true;
        }
        changed_.notify_all();
    }

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // Null until watchSystem() stores the pointer: messages sent while the window is being
        // created arrive here before that.
        auto* self = reinterpret_cast<WindowsArrivals*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && self &&
            (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE)) {
            self->relist();
            return TRUE;
        }
        // The way out of the message loop: WM_CLOSE destroys the window, WM_DESTROY posts the quit
        // message, and GetMessageW then returns 0.
        if (message == WM_CLOSE) {
            ::DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    void watchSystem(std::promise<std::string>& started) {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = windowProcedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.lpszClassName = kWindowClass;
        ::RegisterClassExW(&type);  // fails harmlessly when a source before this one registered it
        HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        type.hInstance, nullptr);
        if (!window) {
            started.set_value("Не удалось следить за подключением устройств: окно уведомлений не создано (" +
                              std::to_string(::GetLastError()) + ")");
            return;
        }
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kSerialPortInterface;
        HDEVNOTIFY notification = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!notification) {
            started.set_value("Не удалось следить за подключением устройств (RegisterDeviceNotification: " +
                              std::to_string(::GetLastError()) + ")");
            ::DestroyWindow(window);
            return;
        }
        window_ = window;
        // Registered first, then listed: a device that comes in between is
        // in both, and counted once.
        relist();
        started.set_value("");
        // window_ was stored before stopped_ is read here, so a stop() either finds the window and
        // posts to it, or has set stopped_ early enough to be seen.
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopped_;
        }
        if (stopping) ::PostMessageW(window, WM_CLOSE, 0, 0);
        MSG message;
        // The comparison matters: GetMessageW returns -1 on an error, which a plain truth test
        // would take for a message.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        window_ = nullptr;
        ::UnregisterDeviceNotification(notification);
    }

    void watchTree(std::promise<std::string>& started) {
        const std::string folder = tree_ + "/class/tty";
        HANDLE change = ::FindFirstChangeNotificationW(wide_from_utf8(folder).c_str(), FALSE,
                                                       FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME);
        if (change == INVALID_HANDLE_VALUE) {
            started.set_value("Не удалось следить за папкой " + folder + " (" + std::to_string(::GetLastError()) + ")");
            return;
        }
        relist();
        started.set_value("");
        // The change handle comes first: if both are signalled, the wait reports index 0, the
        // ports are listed once more, and the event, still set, ends the loop at a later wait.
        HANDLE handles[2] = {change, stop_event_};
        for (;;) {
            const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0) break;
            relist();
            // Arms the handle again. Windows remembers a change made during relist() and signals
            // it at once, so none is lost between two waits.
            if (!::FindNextChangeNotification(change)) {
                fail("Не удалось следить за папкой " + folder + " (" + std::to_string(::GetLastError()) + ")");
                break;
            }
        }
        ::FindCloseChangeNotification(change);
    }

    std::string tree_;
    PortPresence presence_;  // the worker's alone
    HANDLE stop_event_ = nullptr;
    std::atomic<HWND> window_{nullptr};
    std::thread worker_;
    bool ready_ = false;
    // Guards stopped_, pending_ and error_; mutable so that the const error() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::deque<DeviceArrival> pending_;
    std::string error_;
};

}  // namespace

std::unique_ptr<DeviceArrivals> watch_device_arrivals(const ArrivalSourceOptions& options, std::string& error) {
    auto source = std::make_unique<WindowsArrivals>(options, error);
    // The failed source is destroyed on return; its reason is already in the caller's error.
    if (!source->ready()) return nullptr;
    return source;
}
