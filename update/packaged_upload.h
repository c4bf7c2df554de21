// The update of the device from a packaged image (.rom), as both front ends
// run it: the main window's flash button over its serial component COM, and
// the command line over the native port.
//
// A .rom file ends with its block region: L bytes, the last 4 of which hold
// L (unsigned, little-endian). UploadPackagedImage sends "PROG" and 0xC0,
// then the region in 262-byte blocks, each SLIP-escaped and ended by 0xC0,
// each acknowledged by the device's "ASK106" within 2000 ms. When L - 4 is
// not a multiple of 262, one shorter block follows the whole ones: the rest
// of the region, length bytes included as far as they fit in 262; it is not
// acknowledged (the upload waits the full 2000 ms and is done). The progress
// counts whole blocks: maximum N - 1 for N whole blocks, position k after
// block k was acknowledged.
//
// The region is read and checked before the port is touched, and only it:
// the file's last four bytes, then the L bytes they announce. A file that
// cannot be read, whose length field leaves no whole block or reaches
// before the file's start, or whose region is larger than any package of
// this device (kRomRegionMax), is refused with a message and nothing goes
// to the device; a multi-gigabyte file chosen by mistake is never read.
// The region read is what the log's header and the record of updates name:
// its size and MD5 (UpdateFrontEnd::imageRead), not the whole file's.
//
// A device that goes away (unplugged) ends the exchange at once: the upload
// fails with the code of the step it was at and closes the port; the front
// end adds the link's deviceLostText() to its message. Gone during the wait
// after the final, unacknowledged block, the upload fails (13) too: whether
// that block arrived cannot be known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/raw_update.h"

// The serial side of the upload, as each front end provides it.
class PackagedLink {
public:
    virtual ~PackagedLink() = default;
    virtual bool isOpen() = 0;
    virtual void close() = 0;
    virtual void setBaudrate(int rate) = 0;
    // False when the port cannot be opened (missing, held by another).
    virtual bool open() = 0;
    // Discards what was received and what still waits to be sent.
    virtual void purgeReadWrite() = 0;
    // Discards what was received, sends the bytes, and waits until a text
    // received since then contains `expected` (case-sensitive bytes) or
    // timeout_ms have passed since the call. True when it did not come; an
    // empty `expected` never comes.
    virtual bool sendWait(const uint8_t* data, size_t count, const std::string& expected, int timeout_ms) = 0;
    virtual void pause(int ms) = 0;
    // The port's name as the user gave it, for messages.
    virtual std::string portName() = 0;
    // Why the last open failed and what fixes it, for the line after the
    // message; "" when it is not known.
    virtual std::string openFailure() { return ""; }
    // When the device went away since the port was opened: the text that
    // says so (describe_port_lost), for the line after the message; else "".
    virtual std::string deviceLostText() { return ""; }
};

// Result codes: 0 success; 1 the port cannot be opened; 2 the file cannot
// be opened or read; 3 its length field is not valid; 10 "PROG" not
// acknowledged; 13 a block not acknowledged; 20 stopped as asked
// (loader/stop_request.h) before "PROG" or between blocks, once a block
// was acknowledged: "WRUN" sent and the port closed.
enum PackagedUploadCode : int {
    kPackagedSent = 0,
    kPackagedPortFailed = 1,
    kPackagedUnreadable = 2,
    kPackagedBadLength = 3,
    kPackagedNoProgAck = 10,
    kPackagedNoBlockAck = 13,
    kPackagedStopped = 20,
};

// How far the blocks went: the whole blocks the device acknowledged, of how
// many; what a stopped upload's message tells.
struct PackagedReach {
    uint32_t taken = 0;
    uint32_t blocks = 0;
};

inline constexpr uint32_t kRomBlockSize = 262;
inline constexpr int kPackagedAckTimeoutMs = 2000;
inline constexpr const char* kPackagedAck = "ASK106";
// The largest block region taken: the size of the module's whole flash. A
// package for this device is smaller, and 4 MiB already take over an hour
// at 9600 baud.
inline constexpr uint32_t kRomRegionMax = 4 * 1024 * 1024;

// Texts the user is shown by the upload itself.
inline constexpr const char* kPackagedOpenFailed = "Ошибка открытия ";  // + the port name
inline constexpr const char* kPackagedUnreadableText = "Не удалось прочитать файл прошивки ";  // + the path
// + the length field, the file's size
std::string PackagedBadLengthText(uint64_t length_field, uint64_t file_size);
// + the length field, for a region beyond kRomRegionMax
std::string PackagedTooLargeText(uint64_t length_field);

// What the front end tells the user after the upload: "Прошивка завершена
// успешно " (the trailing space is its own) for 0 or less, else "Ошибка
// прошивки..." and, on a second line, "ERROR=" with the code; a reason
// follows a failure on a line of its own: the one given (the link's
// deviceLostText()), else PackagedFailureReason's.
// A stop (20) says what the device's loader was left with instead
// (PackagedStoppedText).
std::string PackagedOutcomeText(int code, const std::string& reason = "", const PackagedReach& reach = {});
// "Прошивка остановлена до отправки пакета: устройство ничего не получило." or, between blocks,
// "Прошивка остановлена между блоками пакета: загрузчик устройства получил 12 блоков из 40, ..."
std::string PackagedStoppedText(const PackagedReach& reach);
// What to check after no answer to "PROG" (10) or to a block (13); "" for
// the codes whose message has said why already (1, 2, 3).
std::string PackagedFailureReason(int code);

// The block region of a .rom file, or a refusal (kPackagedUnreadable,
// kPackagedBadLength) after the front end was told why. Blocking file
// reads, at most kRomRegionMax bytes: the window runs it on its worker.
struct PackagedRegion {
    int refusal = kPackagedSent;
    std::vector<uint8_t> bytes;  // the last L bytes of the file, length field included
};
PackagedRegion ReadPackagedRegion(const std::string& path, UpdateFrontEnd& front_end);

// Sends a region that was read (refusal 0) to the device; `reach`, when
// given, gets how far the blocks went.
int SendPackagedRegion(PackagedLink& link, UpdateFrontEnd& front_end, const PackagedRegion& region,
                       PackagedReach* reach = nullptr);

// Both: reads the file's region, then sends it.
int UploadPackagedImage(PackagedLink& link, UpdateFrontEnd& front_end, const std::string& path,
                        PackagedReach* reach = nullptr);
