/*
 * Reads a flash region back through a program run from the module's RAM. espcomm_read_flash
 * uploads and starts it, then takes its frames in sequence, confirming each with READER_TAKEN and
 * asking for a missing or broken one with READER_RESEND. decode lets a frame through only when its
 * length and CRC-32 agree, and Unpacker inflates the data. The result becomes Read, and the bytes
 * are handed over, only when the stream ends at exactly the length announced at its start.
 */
#include "loader/flash_reader_stream.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "flash_reader_protocol.h"
#include "link/diag.h"
#include "link/serialport.h"
#include "link/slip.h"
#include "loader/flash_reader_program.h"
#include "loader/flash_verify.h"
#include "loader/program_line.h"
#include "loader/progress.h"
#include "loader/ram_upload.h"
#include "loader/sector_hash_program.h"
#include "loader/session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTries = 4;
constexpr int kReadyMs = 2000;
constexpr unsigned char kEnd = 0xC0;
constexpr unsigned char kEsc = 0xDB;
constexpr size_t kFrameMax = READER_FRAME_HEADER + READER_FRAME_DATA + READER_FRAME_CHECK;

// Sends the low 16 bits of the sequence, the status and a zero byte, followed by the CRC-32 of
// those four, low byte first. Sequence 0x0102 starts the body with 02 01. False means that the
// line was not written whole.
bool answer(uint32_t sequence, reader_status status) {
    unsigned char body[READER_ANSWER_SIZE] = {static_cast<unsigned char>(sequence),
                                              static_cast<unsigned char>(sequence >> 8),
                                              static_cast<unsigned char>(status), 0};
    const uLong check = crc32(0L, body, 4);
    for (int i = 0; i < 4; ++i) body[4 + i] = static_cast<unsigned char>(check >> (8 * i));
    // Escaping can double every byte, and an END stands on either side.
    unsigned char line[2 * READER_ANSWER_SIZE + 2];
    line[0] = kEnd;
    const unsigned int escaped = serialport_escape(body, READER_ANSWER_SIZE, &line[1]);
    line[1 + escaped] = kEnd;
    return serialport_write_raw(line, escaped + 2) == static_cast<int>(escaped + 2);
}

// A frame's data, when the body checks: sequence, data.
struct Frame {
    uint32_t sequence = 0;
    // Points into the body given to decode, so it is valid only as long as that vector is.
    std::span<const unsigned char> data;
};

std::optional<Frame> decode(const std::vector<unsigned char>& body) {
    // This check must come first: the subtractions and reads below rely on the body holding at
    // least a header and a check.
    if (body.size() < READER_FRAME_HEADER + READER_FRAME_CHECK || body.size() > kFrameMax) return std::nullopt;
    const uint32_t length = line_le(&body[2], 2);
    if (length != body.size() - READER_FRAME_HEADER - READER_FRAME_CHECK) return std::nullopt;
    const size_t checked = body.size() - READER_FRAME_CHECK;
    if (crc32(0L, body.data(), static_cast<uInt>(checked)) != line_le(&body[checked], 4)) return std::nullopt;
    return Frame{line_le(&body[0], 2), std::span<const unsigned char>(body).subspan(READER_FRAME_HEADER, length)};
}

// The stream unpacked, the progress stepped as each sector completes. Its
// length comes first (the module's used length), then the deflate stream.
class Unpacker {
public:
    explicit Unpacker(uint32_t most) : most_(most) {
        stream_.zalloc = Z_NULL;
        stream_.zfree = Z_NULL;
        stream_.opaque = Z_NULL;
        // Negative window bits select a raw deflate stream, without zlib header or trailer. If the
        // setup fails, every feed reports Corrupt.
        ready_ = inflateInit2(&stream_, -15) == Z_OK;
    }
    ~Unpacker() {
        if (ready_) inflateEnd(&stream_);
    }
    // The zlib state belongs to one object; a copy would end it a second time.
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    enum class Outcome { More, Done, Corrupt };

    Outcome feed(std::span<const unsigned char> data, LoaderProgress* bar) {
        if (!ready_ || ended_) return Outcome::Corrupt;
        if (!length_) {
            // The used length: whole sectors, or the region to its end.
            if (data.size() < READER_USED_SIZE) return Outcome::Corrupt;
            const uint32_t used = line_le(data.data(), READER_USED_SIZE);
            // With 4096-byte sectors and a region of 10000 bytes, 8192 and 10000 pass while 9000
            // and 12288 do not. The bound also limits the reservation below.
            if (used > most_ || (used % kFlashSectorSize != 0 && used != most_)) return Outcome::Corrupt;
            length_ = used;
            bytes_.reserve(used);
            if (on_length_) on_length_(used);
            data = data.subspan(READER_USED_SIZE);
        }
        stream_.next_in = const_cast<Bytef*>(data.data());
        stream_.avail_in = static_cast<uInt>(data.size());
        unsigned char out[16384];
        for (;;) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const size_t made = sizeof out - stream_.avail_out;
            // Checked before the bytes are added, so the result never outgrows the announced
            // length however much the stream expands.
            if (bytes_.size() + made > *length_) return Outcome::Corrupt;
            bytes_.insert(bytes_.end(), out, out + made);
            stepSectors(bar);
            if (status == Z_STREAM_END) {
                ended_ = true;
                // Nothing may follow the stream's end, and it must be whole.
                if (stream_.avail_in != 0 || bytes_.size() != *length_) return Outcome::Corrupt;
                return Outcome::Done;
            }
            // Z_BUF_ERROR only says that no progress was possible, as when the input ran out just
            // as the previous round filled the buffer.
            if (status != Z_OK && status != Z_BUF_ERROR) return Outcome::Corrupt;
            // A full output buffer may mean that zlib holds more, so the loop goes round again
            // even with no input left.
            if (stream_.avail_in == 0 && stream_.avail_out != 0) return Outcome::More;
        }
    }

    void onLength(std::function<void(uint32_t)> on_length) { on_length_ = std::move(on_length); }
    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    void stepSectors(LoaderProgress* bar) {
        // The first condition counts whole sectors, the second a shorter last one. For 10000 bytes
        // the first two steps come by 8192 bytes, the third when all 10000 are there; then 3 *
        // 4096 exceeds the size and the loop stops.
        while (size_t{stepped_ + 1} * kFlashSectorSize <= bytes_.size() ||
               (bytes_.size() == *length_ && size_t{stepped_} * kFlashSectorSize < bytes_.size())) {
            ++stepped_;
            if (bar) {
                bar->step();
                bar->pump();
            }
        }
    }

    uint32_t most_;
    std::optional<uint32_t> length_;
    std::function<void(uint32_t)> on_length_;
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    std::vector<unsigned char> bytes_;
    uint32_t stepped_ = 0;
};

}  // namespace

ReadBack espcomm_read_flash(uint32_t offset, uint32_t length, const std::function<void(uint32_t)>& on_length) {
    diag_log(DIAG_DETAIL, "espcomm_read_flash: %u bytes at 0x%06X", length, offset);
    ReadBack back;
    const std::vector<unsigned char> program = flash_reader_program_for(offset, length);
    if (!espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), kFlashReaderLoadAddress,
                                   kFlashReaderEntryAddress)) {
        diag_log(DIAG_ERROR, "espcomm_upload_mem_to_RAM failed");
        return back;
    }
    LoaderProgress* bar = espcomm_progress();
    Unpacker unpacker(length);
    unpacker.onLength(on_length);
    ProgramLineFrames reader(2 * kFrameMax + 1);
    // A frame's line time were every byte escaped: what the wait for it allows beyond the usual 2000 ms.
    const int frame_ms = line_ms(2 * (kFrameMax + 2));
    // The reader starts sending at once: one that sends nothing in the usual
    // time did not start.
    if (!reader.awaitBytes(Clock::now() + std::chrono::milliseconds(kReadyMs))) {
        diag_log(DIAG_ERROR, "flash reader: did not start");
        // Silent is reported only while the device is still present; a lost device leaves the
        // result as it was initialised.
        if (!serialport_device_lost()) back.result = ReaderResult::Silent;
        return back;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(kReadyMs + frame_ms);
    // Counts in full, while frames carry only 16 bits: after frame 65535 the count is 65536 and
    // matches sequence 0.
    uint32_t expected = 0;
    int tries = 0;
    bool asked = false;
    for (;;) {
        const std::optional<std::vector<unsigned char>> body = reader.next(deadline);
        if (!body) {
            if (serialport_device_lost()) {
                diag_log(DIAG_ERROR, "flash reader: the device went");
                return back;
            }
            // Time-outs and broken frames share this count, which a frame in turn resets. The
            // fourth failure gives up, so a frame is asked for again at most three times.
            if (++tries >= kTries) {
                diag_log(DIAG_ERROR, "flash reader: frame %u did not come after %d tries", expected, tries);
                return back;
            }
            diag_log(DIAG_WARNING, "flash reader: frame %u did not come, asked again", expected);
            if (!answer(expected, READER_RESEND)) return back;
            deadline = Clock::now() + std::chrono::milliseconds(kReadyMs + frame_ms);
            continue;
        }
        const std::optional<Frame> frame = decode(*body);
        const bool in_turn = frame && frame->sequence == (expected & 0xFFFF);
        if (!in_turn) {
            // A broken frame, or one after a frame lost: asked for once; the
            // ones after it are dropped until it comes.
            if (frame && static_cast<uint16_t>(frame->sequence - expected) >= 0x8000) continue;  // a repeat
            if (!asked) {
                diag_log(DIAG_WARNING, "flash reader: frame %u did not come whole, asked again", expected);
                if (++tries >= kTries) {
                    diag_log(DIAG_ERROR, "flash reader: frame %u did not check after %d tries", expected, tries);
                    return back;
                }
                if (!answer(expected, READER_RESEND)) return back;
                asked = true;
            }
            continue;
        }
        // An empty frame in turn is the module's failure report; it ends the read without an
        // answer.
        if (frame->data.empty()) {
            diag_log(DIAG_ERROR, "flash reader: the module could not read its flash");
            back.result = ReaderResult::FlashFailed;
            return back;
        }
        // Confirmed before unpacking, so that inflating does not delay the answer.
        if (!answer(expected, READER_TAKEN)) return back;
        ++expected;
        tries = 0;
        asked = false;
        // Only a frame in turn or a request after a time-out renews the deadline; broken and
        // repeated frames do not extend it.
        deadline = Clock::now() + std::chrono::milliseconds(kReadyMs + frame_ms);
        switch (unpacker.feed(frame->data, bar)) {
        case Unpacker::Outcome::More: continue;
        case Unpacker::Outcome::Corrupt:
            // The count has already moved on, so the frame just fed is one less.
            diag_log(DIAG_ERROR, "flash reader: the stream is corrupt at frame %u", expected - 1);
            return back;
        case Unpacker::Outcome::Done:
            diag_log(DIAG_NOTICE, "flash reader: %u bytes read in %u frames", static_cast<unsigned>(unpacker.bytes().size()), expected);
            back.result = ReaderResult::Read;
            back.bytes = std::move(unpacker.bytes());
            return back;
        }
    }
}
