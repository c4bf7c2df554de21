#include "loader/flash_writer_stream.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "flash_writer_protocol.h"
#include "link/diag.h"
#include "link/serialport.h"
#include "link/slip.h"
#include "loader/flash_writer_program.h"
#include "loader/loader_failure.h"
#include "loader/program_line.h"
#include "loader/program_reply.h"
#include "loader/progress.h"
#include "loader/ram_upload.h"
#include "loader/session.h"
#include "loader/stop_request.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTries = 4;
constexpr int kReadyMs = 2000;
constexpr unsigned char kEnd = 0xC0;

struct Answer {
    uint32_t sequence = 0;
    uint32_t status = 0;
    uint32_t unpacked = 0;
};

// Frame `sequence` as it goes on the line: END, the escaped body, END.
std::vector<unsigned char> lineFrame(uint32_t sequence, std::span<const unsigned char> data) {
    std::vector<unsigned char> body{static_cast<unsigned char>(sequence), static_cast<unsigned char>(sequence >> 8),
                                    static_cast<unsigned char>(data.size()),
                                    static_cast<unsigned char>(data.size() >> 8)};
    body.insert(body.end(), data.begin(), data.end());
    const uLong check = crc32(0L, body.data(), static_cast<uInt>(body.size()));
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<unsigned char>(check >> (8 * i)));
    std::vector<unsigned char> line(2 * body.size() + 2);
    line[0] = kEnd;
    const unsigned int escaped = serialport_escape(body.data(), static_cast<unsigned int>(body.size()), &line[1]);
    line.resize(1 + escaped + 1);
    line.back() = kEnd;
    return line;
}

// The module's answers, taken from the line frame by frame.
class AnswerReader {
public:
    // The next answer, or nothing once `deadline` has passed or the device went.
    std::optional<Answer> next(Clock::time_point deadline) {
        while (const std::optional<std::vector<unsigned char>> body = frames_.next(deadline))
            if (std::optional<Answer> answer = decode(*body)) return answer;
        return std::nullopt;
    }

private:
    static std::optional<Answer> decode(const std::vector<unsigned char>& body) {
        if (body.size() != WRITER_ANSWER_SIZE) {
            diag_log(DIAG_WARNING, "flash writer: a frame of %d bytes ignored", static_cast<int>(body.size()));
            return std::nullopt;
        }
        return Answer{line_le(&body[0], 2), body[2], line_le(&body[4], 4)};
    }

    ProgramLineFrames frames_;
};

bool put(const std::vector<unsigned char>& line, size_t from, size_t to) {
    const auto count = static_cast<unsigned int>(to - from);
    return count == 0 || serialport_write_raw(line.data() + from, count) == static_cast<int>(count);
}

enum class Heard { Taken, Resend, Lost, Broken };

class Exchange {
public:
    Exchange(std::span<const WriterFrame> frames, uint32_t total) : frames_(frames), total_(total) {}

    int outstanding = 0;  // frames closed on the line and not answered yet

    // Why frame `i` ended the stream, for the reason line under the failure:
    // the frames are the first copy's blocks there.
    void noteFailure(size_t i, LoaderFailureKind kind) const {
        loader_failure_note(kind);
        loader_failure_at_step(LoaderFailureStep::Block, static_cast<uint32_t>(i + 1),
                               static_cast<uint32_t>(frames_.size()));
    }

    // Waits for what decides frame `i`. Frames are taken strictly in
    // sequence, so an answer that shows a later frame taken shows frame `i`
    // taken too: a small frame goes out whole as the lead of the one before,
    // and its answer may come when that one's was lost.
    Heard waitFor(size_t i, Clock::time_point deadline, AnswerReader& reader) {
        if (taken_ > i) {
            outstanding = std::max(0, outstanding - 1);  // its answer came before
            return Heard::Taken;
        }
        const size_t last = frames_.size() - 1;
        for (;;) {
            const std::optional<Answer> answer = reader.next(deadline);
            if (!answer) return serialport_device_lost() ? Heard::Broken : Heard::Lost;
            outstanding = std::max(0, outstanding - 1);
            // The frame answered, counted from frame `i`; before it: a late answer to a repeat.
            const int ahead = static_cast<int16_t>(static_cast<uint16_t>(answer->sequence - i));
            const size_t frame = i + static_cast<size_t>(std::max(ahead, 0));
            switch (answer->status) {
            case WRITER_WRITTEN:
                if (ahead < 0 || frame > last) continue;
                if (frame < last) {
                    taken_ = frame + 1;
                    return Heard::Taken;
                }
                diag_log(DIAG_ERROR, "flash writer: the stream did not end with its last frame");
                noteFailure(i, LoaderFailureKind::BadAnswer);
                return Heard::Broken;
            case WRITER_DONE:
                if (ahead >= 0 && frame == last && answer->unpacked == total_) {
                    taken_ = frames_.size();
                    return Heard::Taken;
                }
                diag_log(DIAG_ERROR, "flash writer: the stream ended at frame %d of %d, %u bytes unpacked of %u",
                         static_cast<int>(i) + ahead + 1, static_cast<int>(frames_.size()), answer->unpacked, total_);
                noteFailure(i, LoaderFailureKind::BadAnswer);
                return Heard::Broken;
            case WRITER_RESEND:
                // The module expects a later frame: this one was taken, its answer lost.
                if (ahead > 0 && frame <= last) {
                    taken_ = frame;
                    return Heard::Taken;
                }
                if (ahead != 0 || outstanding > 0) continue;
                diag_log(DIAG_WARNING, "flash writer: frame %d did not check, sent again", static_cast<int>(i));
                return Heard::Resend;
            default:
                diag_log(DIAG_ERROR, "flash writer: frame %d refused (%s), %u bytes unpacked", static_cast<int>(i),
                         answer->status == WRITER_FLASH_FAILED ? "flash erase or write failed" : "corrupt stream",
                         answer->unpacked);
                noteFailure(i, LoaderFailureKind::ErrorFlag);
                return Heard::Broken;
            }
        }
    }

private:
    std::span<const WriterFrame> frames_;
    uint32_t total_;
    size_t taken_ = 0;  // the frames before it are known taken
};

}  // namespace

WriterResult espcomm_write_stream(std::span<const uint32_t> sectors, uint32_t total,
                                  std::span<const unsigned char> stream, std::span<const WriterFrame> frames,
                                  const WriterBase& base) {
    diag_log(DIAG_DETAIL, "espcomm_write_stream: %d sectors, %d stream bytes in %d frames",
             static_cast<int>(sectors.size()), static_cast<int>(stream.size()), static_cast<int>(frames.size()));
    const std::vector<unsigned char> program = flash_writer_program_for(sectors, total, base);
    if (!espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), kFlashWriterLoadAddress,
                                   kFlashWriterEntryAddress)) {
        if (loader_stop_point() == LoaderStopPoint::BeforeProgram) return WriterResult::Stopped;
        diag_log(DIAG_ERROR, "espcomm_upload_mem_to_RAM failed");
        return WriterResult::Failed;
    }
    if (frames.empty()) return WriterResult::Failed;
    std::vector<std::vector<unsigned char>> lines;
    for (size_t i = 0; i < frames.size(); ++i)
        lines.push_back(lineFrame(i & 0xFFFF, stream.subspan(frames[i].offset, frames[i].length)));

    // The writer says it has started before it takes anything.
    AnswerReader reader;
    const int ready_ms = kReadyMs + (base.length > 0 ? program_reply_timeout_ms(base.length, 0, WRITER_ANSWER_SIZE) : 0);
    const std::optional<Answer> ready = reader.next(Clock::now() + std::chrono::milliseconds(ready_ms));
    if (ready && ready->status == WRITER_BASE_DIFFERS) {
        diag_log(DIAG_WARNING, "flash writer: the module does not hold the base (%u bytes at 0x%06X)", base.length,
                 base.address);
        return WriterResult::BaseDiffers;
    }
    if (!ready || ready->status != WRITER_READY) {
        if (ready) diag_log(DIAG_ERROR, "flash writer: cannot write the flash (status %u)", ready->status);
        else diag_log(DIAG_ERROR, "flash writer: did not start");
        return ready || serialport_device_lost() ? WriterResult::Failed : WriterResult::Silent;
    }
    const int remembered = serialport_current_timeout();
    serialport_apply_timeout(2000 + 2 * line_ms(2 * WRITER_FRAME_DATA));
    LoaderProgress* bar = espcomm_progress();
    if (bar) bar->phase(LoaderPhase::Writing);
    Exchange exchange(frames, total);
    WriterResult result = WriterResult::Failed;
    size_t i = 0, sent = 0;  // sent: frame i's bytes on the line already
    int tries = 0;
    Heard heard = Heard::Lost;
    for (;;) {
        size_t on_line = lines[i].size() - sent, lead = 0;
        if (!put(lines[i], sent, lines[i].size())) break;
        ++exchange.outstanding;
        if (i + 1 < frames.size()) {
            lead = std::min<size_t>(WRITER_LEAD, lines[i + 1].size());
            if (!put(lines[i + 1], 0, lead)) break;
            on_line += lead;
        }
        ++tries;
        // The line time of what was just sent and of the answer, twice over,
        // and the module's erases and writes, as for the other programs.
        const int wait_ms = 2000 + 2 * line_ms(on_line + 2 * WRITER_ANSWER_SIZE + 2) + 500 * static_cast<int>(frames[i].sectors);
        heard = exchange.waitFor(i, Clock::now() + std::chrono::milliseconds(wait_ms), reader);
        if (heard == Heard::Broken) break;
        if (heard == Heard::Taken) {
            if (bar) {
                bar->step();
                bar->pump();
            }
            if (++i == frames.size()) {
                result = WriterResult::Written;
                break;
            }
            sent = lead;
            tries = 0;
            if (loader_stop_here(LoaderStopPoint::BetweenFrames)) {
                // The next frame's lead is on the line: an END closes it, so
                // the module takes it for a frame that does not check and
                // writes nothing of it, and hears "WRUN" between frames.
                if (lead > 0) serialport_write_raw(&kEnd, 1);
                result = WriterResult::Stopped;
                break;
            }
            continue;
        }
        if (tries >= kTries) {
            // A module that asked for the frame each time is there: the line garbles it.
            if (heard == Heard::Resend) {
                diag_log(DIAG_ERROR, "flash writer: frame %d did not check after %d tries", static_cast<int>(i), tries);
                exchange.noteFailure(i, LoaderFailureKind::BadAnswer);
            } else {
                diag_log(DIAG_ERROR, "flash writer: no answer to frame %d after %d tries", static_cast<int>(i), tries);
                exchange.noteFailure(i, LoaderFailureKind::NoAnswer);
            }
            break;
        }
        if (heard == Heard::Lost) {
            diag_log(DIAG_WARNING, "flash writer: no answer to frame %d, sent again", static_cast<int>(i));
            exchange.outstanding = 0;
        }
        // An END closes the next frame's lead: the module answers it as a frame that does not check.
        if (lead > 0) {
            if (serialport_write_raw(&kEnd, 1) != 1) break;
            ++exchange.outstanding;
        }
        sent = 0;
    }
    serialport_apply_timeout(remembered);
    if (result == WriterResult::Written) diag_log(DIAG_NOTICE, "flash writer: %u bytes written", total);
    return result;
}
