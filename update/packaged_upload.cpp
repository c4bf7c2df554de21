/*
 * Takes the block region off the end of a .rom file, checks it and sends it block by block through
 * a PackagedLink, with messages going to the UpdateFrontEnd. UploadPackagedImage runs the two
 * halves in order: ReadPackagedRegion yields either the bytes or a refusal code, and
 * SendPackagedRegion expects a region that was not refused. The send prepares the port, gets the
 * opening request acknowledged, then alternates frame and acknowledgement, polling
 * loader_stop_requested in between. PackagedOutcomeText turns the resulting code, the reason and
 * the reach into the user's text.
 */
#include "update/packaged_upload.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "texts/russian_plural.h"
#include "link/file_offsets.h"
#include "link/log_record.h"
#include "link/slip.h"
#include "link/utf8_path.h"
#include "loader/flash_verify.h"
#include "loader/stop_request.h"

namespace {

// The 0xC0 is the same end byte that SendPackagedRegion puts after a block's escaped bytes.
constexpr uint8_t kOpeningRequest[] = {'P', 'R', 'O', 'G', 0xC0};
constexpr int kPortPauseMs = 100;
constexpr uint8_t kRunRequest[] = {'W', 'R', 'U', 'N'};

bool readExactly(std::FILE* file, uint8_t* into, size_t count) {
    return std::fread(into, 1, count, file) == count;
}

// The bytes are widened before the shift: a top byte of 0x80 or more shifted by 24 would not fit a
// signed int. Bytes 0A 01 00 00 give 10 + 256 = 266, the smallest length ReadPackagedRegion
// accepts.
uint32_t readLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Refuses after telling the user why.
PackagedRegion refused(UpdateFrontEnd& front_end, int code, const std::string& text) {
    front_end.showFailure(text);
    PackagedRegion region;
    region.refusal = code;
    return region;
}

// Opens the port at 9600 baud after closing it; false after telling the user.
bool preparePort(PackagedLink& link, UpdateFrontEnd& front_end) {
    // The rate is set while the port is closed, so the open that follows already uses it.
    if (link.isOpen()) link.close();
    link.pause(kPortPauseMs);
    link.setBaudrate(9600);
    link.pause(kPortPauseMs);
    if (!link.open()) {
        const std::string reason = link.openFailure();
        front_end.showFailure(kPackagedOpenFailed + link.portName() + (reason.empty() ? "" : "\n" + reason));
        return false;
    }
    link.purgeReadWrite();
    link.pause(kPortPauseMs);
    return true;
}

}  // namespace

PackagedRegion ReadPackagedRegion(const std::string& path, UpdateFrontEnd& front_end) {
    log_record_image(path);
    std::FILE* file = utf8_fopen(path, "rb");
    if (!file) return refused(front_end, kPackagedUnreadable, kPackagedUnreadableText + path);
    // Closes the file on whichever return is taken below; declared after the null check because
    // fclose needs a real file.
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};

    uint8_t field[4];
    // A failed seek is folded into -1, so one test covers it.
    const int64_t size = seek_from_end(file, 0) ? file_position(file) : -1;
    if (size < 0) return refused(front_end, kPackagedUnreadable, kPackagedUnreadableText + path);
    if (size >= 4 && !(seek_from_end(file, 4) && readExactly(file, field, sizeof field)))
        return refused(front_end, kPackagedUnreadable, kPackagedUnreadableText + path);
    // A file too short for the field gets length 0, which the bad-length message then shows.
    const uint32_t length = size >= 4 ? readLittleEndian32(field) : 0;
    // At least one whole block before the length field, and all of it inside the file.
    if (size < 4 || length < kRomBlockSize + 4 || length > static_cast<uint64_t>(size))
        return refused(front_end, kPackagedBadLength, PackagedBadLengthText(length, static_cast<uint64_t>(size)));
    // Tested after the comparison with the file's size: an announced length that overruns the file
    // is reported as damage, and only one that fits is called too large. It also comes before the
    // resize, so the field cannot ask for more than 4 MiB of memory.
    if (length > kRomRegionMax) return refused(front_end, kPackagedBadLength, PackagedTooLargeText(length));

    PackagedRegion region;
    region.bytes.resize(length);
    if (!seek_from_end(file, length) || !readExactly(file, region.bytes.data(), length))
        return refused(front_end, kPackagedUnreadable, kPackagedUnreadableText + path);
    // The device gets the region: it is what the record and the log name.
    const ImageRead read{region.bytes.size(), md5_text(md5_of(region.bytes.data(), region.bytes.size()))};
    log_record_image(path, read.size, read.md5);
    front_end.imageRead(read);
    return region;
}

std::string PackagedTooLargeText(uint64_t length_field) {
    // "не больше N байт": the genitive after a comparison, whatever the number.
    return "Файл прошивки не для этого устройства: область блоков " + russian_count(length_field, kBytesForms) +
           ", а пакет устройства не больше " + std::to_string(kRomRegionMax) + " байт";
}

std::string PackagedBadLengthText(uint64_t length_field, uint64_t file_size) {
    return "Файл прошивки повреждён: длина области блоков " + std::to_string(length_field) +
           " (должна быть от " + std::to_string(kRomBlockSize + 4) + " до размера файла, " +
           std::to_string(file_size) + ")";
}

std::string PackagedFailureReason(int code) {
    switch (code) {
    case kPackagedNoProgAck:
        return "Загрузчик устройства не ответил на «PROG» за 2 с. Проверьте, что выбран порт устройства Pelorus, "
               "что порт не занят терминалом (F1) или другой программой, и что устройство включено; затем "
               "повторите.";
    case kPackagedNoBlockAck:
        return "Устройство не подтвердило блок пакета за 2 с: передача прервалась на середине. Не отключайте "
               "устройство, проверьте кабель USB и повторите прошивку сразу.";
    default: return "";
    }
}

std::string PackagedStoppedText(const PackagedReach& reach) {
    // Zero covers two stops: before the port was opened, and after the opening request was
    // acknowledged but before the first block was. The sentence holds for both.
    if (reach.taken == 0)
        return "Прошивка остановлена до отправки блоков пакета: загрузчик устройства не получил ни одного блока.";
    return "Прошивка остановлена между блоками пакета: загрузчик устройства получил " +
           russian_count(reach.taken, kBlocksForms) + " из " + std::to_string(reach.blocks) +
           ", пакет передан не до конца.\nПрошейте этот пакет заново, не отключая устройство.";
}

std::string PackagedOutcomeText(int code, const std::string& reason, const PackagedReach& reach) {
    // The stop is tested first because its code, 20, is positive and would otherwise be worded as
    // an error.
    if (code == kPackagedStopped) return PackagedStoppedText(reach);
    if (code <= 0) return "Прошивка завершена успешно ";
    // A given reason wins over the general advice. Code 13 without one prints ERROR=13 and the
    // cable advice; code 2 without one prints ERROR=2 alone, its cause having been shown when the
    // file was refused.
    const std::string why = reason.empty() ? PackagedFailureReason(code) : reason;
    return "Ошибка прошивки...\r\nERROR=" + std::to_string(code) + (why.empty() ? "" : "\n" + why);
}

namespace {

// A failed step's code; a device that went away leaves nothing to hold.
int failed(PackagedLink& link, int code) {
    if (!link.deviceLostText().empty()) link.close();
    return code;
}

// Stopped as asked: the device's loader told to let the module run, the
// port freed.
int stopped(PackagedLink& link) {
    // With an empty expected text the wait cannot succeed, so this sends the request and holds the
    // port for the 100 ms timeout before it is closed. The result says nothing and is dropped.
    link.sendWait(kRunRequest, sizeof kRunRequest, std::string(), kPortPauseMs);
    link.close();
    link.pause(kPortPauseMs);
    return kPackagedStopped;
}

}  // namespace

int UploadPackagedImage(PackagedLink& link, UpdateFrontEnd& front_end, const std::string& path, PackagedReach* reach) {
    const PackagedRegion region = ReadPackagedRegion(path, front_end);
    // On a refusal the link is untouched and *reach keeps what the caller put there.
    if (region.refusal != kPackagedSent) return region.refusal;
    return SendPackagedRegion(link, front_end, region, reach);
}

int SendPackagedRegion(PackagedLink& link, UpdateFrontEnd& front_end, const PackagedRegion& region,
                       PackagedReach* reach) {
    // Needs a region of at least 266 bytes, as ReadPackagedRegion guarantees: under 4 bytes the
    // subtraction would wrap, and without a whole block the progress maximum below would be -1.
    const uint32_t payload = static_cast<uint32_t>(region.bytes.size()) - 4;
    const uint32_t whole_blocks = payload / kRomBlockSize;
    PackagedReach reached{0, whole_blocks};
    // Pointing at the local lets the loop write through reach without a null test. It is filled
    // before the first stop check, so a caller already has the block total if the upload ends
    // there.
    if (!reach) reach = &reached;
    *reach = reached;
    if (loader_stop_requested()) return kPackagedStopped;  // the port not even opened
    if (!preparePort(link, front_end)) return kPackagedPortFailed;

    LoaderProgress* progress = front_end.progress();
    if (progress) progress->setMaximum(static_cast<int>(whole_blocks) - 1);

    // sendWait returns true when the answer did not come, so true is the failure branch here and
    // in the loop.
    if (link.sendWait(kOpeningRequest, sizeof kOpeningRequest, kPackagedAck, kPackagedAckTimeoutMs))
        return failed(link, kPackagedNoProgAck);
    if (loader_stop_requested()) return stopped(link);

    // The largest frame: 262 bytes that all need escaping, and the end byte.
    uint8_t frame[2 * kRomBlockSize + 1];
    bool last_block_pending = false;
    // The bound is the payload, but count is taken from the whole region, so a shorter last block
    // carries the length field. With 1000 bytes the payload is 996: three whole blocks, then
    // offset 786 sends the remaining 214, of which 4 are the length. With 526 bytes the second
    // block is capped at 262 of the 264 left, and the last two length bytes stay unsent.
    for (uint32_t offset = 0; offset < payload; offset += kRomBlockSize) {
        const uint32_t count = std::min<uint32_t>(kRomBlockSize, static_cast<uint32_t>(region.bytes.size()) - offset);
        unsigned int length = serialport_escape(region.bytes.data() + offset, count, frame);
        frame[length++] = 0xC0;
        if (last_block_pending) {
            // The final, shorter block: the device does not acknowledge it.
            // Gone meanwhile, it may never have had the block.
            link.sendWait(frame, length, std::string(), kPackagedAckTimeoutMs);
            if (!link.deviceLostText().empty()) return failed(link, kPackagedNoBlockAck);
            return kPackagedSent;
        }
        if (link.sendWait(frame, length, kPackagedAck, kPackagedAckTimeoutMs)) return failed(link, kPackagedNoBlockAck);
        const uint32_t block = offset / kRomBlockSize;
        // Counted only after the acknowledgement, so a stop or failure never reports a block the
        // device did not confirm.
        reach->taken = block + 1;
        // Takes effect only if another pass follows. With 528 bytes the payload is 524, exactly
        // two blocks, and the loop ends with the flag unused; the stop check below is skipped
        // there too, since nothing remains to be held back.
        if (block == whole_blocks - 1) last_block_pending = true;
        if (progress) progress->setPosition(static_cast<int>(block));
        // Acknowledged, so the device holds the block whole: a safe point.
        if (offset + kRomBlockSize < payload && loader_stop_requested()) return stopped(link);
    }
    // An exact number of whole blocks: the length field is never sent.
    link.close();
    link.pause(kPortPauseMs);
    return kPackagedSent;
}
