/*
 * Runs a blocking job on a worker thread while the calling thread keeps dispatching window
 * messages, and carries functions back from the worker to that thread. A function travels as a
 * heap copy whose address is the message's lParam: post owns it until the message is queued,
 * HandleRunMessage from then on. The constructor must run on the user-interface thread, because it
 * records the current thread as the one that RunOnUiThread may call directly on.
 */
#include "win/command_runner.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "win/message_loop.h"
#include "win/show_message.h"

namespace {

HWND ui_window = nullptr;
DWORD ui_thread = 0;

// Posts fn to the user-interface thread as it stands; false when the window
// is gone (fn is not run then).
bool post(std::function<void()> fn) {
    auto* carried = new std::function<void()>(std::move(fn));
    if (::PostMessageW(ui_window, kRunOnUiMessage, 0, reinterpret_cast<LPARAM>(carried))) return true;
    delete carried;
    return false;
}

}  // namespace

CommandRunner::CommandRunner(HWND window) {
    ui_window = window;
    ui_thread = ::GetCurrentThreadId();
}

void CommandRunner::RunOnWorker(const std::function<void()>& job) {
    if (!gate_.busy()) throw std::logic_error("CommandRunner::RunOnWorker without a claim");
    if (job_running_) throw std::logic_error("CommandRunner::RunOnWorker while a job runs");

    std::exception_ptr error;
    job_running_ = true;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued behind everything the job posted, so its progress is shown
        // before the caller goes on.
        if (!post([this] { job_running_ = false; })) job_running_ = false;
    });
    bool quit = false;
    int quit_code = 0;
    // The flag is normally cleared by a posted message, so GetMessageW itself wakes for the change
    // and the loop needs no time-out.
    while (job_running_) {
        MSG message{};
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // Kept for the program's own loop once the job has ended.
            quit = true;
            quit_code = static_cast<int>(message.wParam);
            continue;
        }
        DispatchOne(message);
    }
    // The join comes before error is read, so the worker's write to it is complete by then.
    worker.join();
    if (quit) ::PostQuitMessage(quit_code);
    if (error) std::rethrow_exception(error);
}

void CommandRunner::RunOnUiThread(const std::function<void()>& fn) {
    // Posting and waiting here would block the very thread that has to run fn.
    if (::GetCurrentThreadId() == ui_thread) {
        fn();
        return;
    }
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::exception_ptr error;
    // The captures by reference hold because this frame waits on the event until fn has ended.
    const bool posted = post([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        ::SetEvent(done);
    });
    if (posted) ::WaitForSingleObject(done, INFINITE);
    ::CloseHandle(done);
    if (!posted) throw std::runtime_error("the window has gone");
    if (error) std::rethrow_exception(error);
}

void CommandRunner::PostToUiThread(std::function<void()> fn) {
    post([fn = std::move(fn)] { Guarded(fn); });
}

void CommandRunner::HandleRunMessage(LPARAM lparam) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
    (*fn)();
}
