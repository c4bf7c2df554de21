// The update of the radio module from a raw flash image (.bin), as both
// front ends run it: the main window's flash button and the command line.
//
// run_raw_update fills the loader settings (port, 9600 baud, ESP8266), writes
// the image at 0x001000 and again at 0x101000 in one loader session, sends
// the module back to its firmware, reports success, sends "WRUN" once more
// and closes the session. Every outcome is reported through the front end's
// modal message (a failure's reason follows on the next line: the port did
// not open, the device went, the module was silent or refused a block); progress goes to the front end's LoaderProgress (or none),
// whose position is set to 0 at the start and again after a success (on a
// failure it keeps the position reached).
// The image is read once and both copies are made of those bytes. One that
// is empty or larger than the 0x100000 bytes between the two copies is
// refused before the port is touched: the first copy of a larger one reaches
// past 0x101000, and erasing and writing the second copy would corrupt its
// tail.
// With verification on, the copies are checked on the module after both are
// written and before it is sent back to its firmware (flash_verify.h): a
// copy whose MD5 differs from the image's ends the update as a failure of
// its own, with the session closed and no "WRUN" (as after a failed copy).
// When the checking program does not answer (a module whose ROM is not the
// one it was made for runs no program from RAM), the copies were still
// written and every block acknowledged: the update ends as a success does,
// "WRUN" twice, but with a message that says they were not checked and why
// (WrittenNotVerified). It costs the RAM upload of a 196-byte program and a
// 34-byte reply, well under a second at 9600 baud.
//
// A stop request (stop_request.h) is taken before each copy's erase, between
// its blocks and before the check starts; the update then ends as
// update_stop.h says, with Stopped.
//
// run_raw_verify checks a module that was written before against an image,
// writing nothing: it opens the session, attaches the flash (a begin request
// that erases nothing), verifies both copies, sends the module back to its
// firmware and closes the session; a checking program that does not answer
// leaves the copies unchecked (NotChecked), which is no success either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader/progress.h"

enum class RawUpdateResult;

// What an update read of its image, told when it has read it: the size and
// MD5 of the very bytes it sends, which the record and the log name (the
// file may be replaced while the update runs). No MD5 when the bytes read
// are not the whole file (one too large to send).
struct ImageRead {
    std::optional<uint64_t> size;
    std::string md5;
};

class UpdateFrontEnd {
public:
    virtual ~UpdateFrontEnd() = default;
    // Shows one message and returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;
    // The same for a message that reports a failure: a window shows it with
    // its error icon. By default, as any message.
    virtual void showFailure(const std::string& text) { showMessage(text); }
    // The progress the upload advances; null for none.
    virtual LoaderProgress* progress() = 0;
    // The image the update read (see ImageRead).
    virtual void imageRead(const ImageRead&) {}
    // An update that ends with the module sent back to its firmware tells
    // its outcome here, before its message, which waits for the user before
    // the second "WRUN". Every other end is a failure, told by its message
    // alone.
    virtual void ending(RawUpdateResult) {}
};

enum class RawUpdateResult {
    Success,
    Refused,           // empty or too large; the port was not touched
    FirstCopyFailed,   // at 0x001000
    SecondCopyFailed,  // at 0x101000
    VerifyFailed,      // both copies written; a digest differs
    WrittenNotVerified,  // both copies written and acknowledged; the check did not answer; module sent to run
    Stopped,           // stopped as asked at a safe point (update_stop.h); module sent to run
};

enum class RawUpdateVerify { Off, On };

enum class RawVerifyResult {
    Verified,
    Refused,       // not readable, empty or too large; the port was not touched
    NoSession,     // the port did not open or the module did not answer
    Failed,        // a digest differs
    NotChecked,    // the verifier did not answer; the module was sent back to its firmware
    Stopped,       // stopped as asked before the verifier started; the module was sent back to its firmware
};

inline constexpr uint32_t kRawImageFirstOffset = 0x001000;
inline constexpr uint32_t kRawImageSecondOffset = 0x101000;
inline constexpr uint32_t kRawImageMaxSize = kRawImageSecondOffset - kRawImageFirstOffset;

// The texts the user is shown.
inline constexpr const char* kRawUpdateSucceeded = "Прошивка завершена успешно";
inline constexpr const char* kRawUpdateFirstFailed = "Ошибка при прошивке 0";
inline constexpr const char* kRawUpdateSecondFailed = "Ошибка при прошивке 1";
inline constexpr const char* kRawImageEmpty = "Файл прошивки пуст";
inline constexpr const char* kRawImageTooLarge =
    "Файл прошивки больше 1048576 байт (0x100000): вторая копия затёрла бы первую";
inline constexpr const char* kRawImageUnreadable = "Файл прошивки не читается";
inline constexpr const char* kRawVerifyPassed = "Проверка прошивки прошла: обе копии совпадают с файлом";
inline constexpr const char* kRawVerifyNoSession = "Проверка прошивки не выполнена: модуль Wi-Fi не отвечает";
// The checking program runs from the module's RAM and calls its ROM: a
// module that does not answer from it may have another ROM.
inline constexpr const char* kRawUpdateWrittenNotVerified =
    "Прошивка записана, но не проверена: модуль Wi-Fi подтвердил каждый блок обеих копий, но программа проверки "
    "в его памяти не ответила (возможно, ПЗУ модуля отличается от известного)";
inline constexpr const char* kRawVerifyStopped = "Проверка прошивки остановлена: в модуле ничего не изменено";
inline constexpr const char* kRawVerifyNotChecked =
    "Прошивка не проверена: программа проверки в памяти модуля Wi-Fi не ответила (возможно, ПЗУ модуля "
    "отличается от известного)";

// "Проверка прошивки не прошла: вторая копия не совпадает" (copy 1), "... обе копии не совпадают".
std::string raw_verify_mismatch_message(const std::vector<int>& copies);

// The end of a successful update, shared with the fast update: the module
// back to its firmware, the message (the success, or what was not checked),
// "WRUN" once more after the user has closed it, the session closed and the
// progress back at 0. `result`: the update's outcome (told to the front end
// first); any but Success is shown as a failure (nothing checked that was to
// be, nothing written).
void finish_raw_update(UpdateFrontEnd& front_end, const std::string& message = kRawUpdateSucceeded,
                       RawUpdateResult result = RawUpdateResult::Success);
// "Ошибка при прошивке 0" (copy 0) or "... 1", and on the next line why: the
// port did not open, the device went away, or what the module did or did
// not answer (loader_failure.h), in words a technician can act on.
std::string raw_update_failure_message(int copy);
// `message`, and on the next line why the port failed when it did: it did not
// open, or the device went away.
std::string with_port_reason(const std::string& message);

// The settings of an update (the port, 9600 baud, ESP8266), the session
// opened and the flash attached for the programs that read and write it (a
// begin request that erases nothing); each failure logged. The session is
// left as it is: the caller closes it.
enum class FlashSession { Attached, NotOpened, NotAttached };
FlashSession open_session_with_flash(const std::string& port);

RawUpdateResult run_raw_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end,
                               RawUpdateVerify verify = RawUpdateVerify::Off);
RawVerifyResult run_raw_verify(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end);
