// Soak: many updates in a row through the command line (pelorus-wifi flash),
// .bin (the normal update, and `--fast` by its sector way and its
// compressed way) and .rom mixed, against the simulated device, which in
// some runs misbehaves once at a random place: it falls silent, drops an
// answer, answers with the error flag or echoes another command, is
// unplugged, or answers past the time-out; in the fast ways also a program
// in its RAM that never answers (the flash writer, the hasher, the copier),
// and, in the compressed way, a frame that arrives changed, a writer's
// answer lost or the device unplugged mid-stream. Seeded: the same seed
// gives the same runs.
//
// Fails (exit 1) when any run reported success while the simulated flash
// (both copies) or the blocks the device kept differ from the image, when a
// failure left the port held, or when the tool hung or ended abnormally.
// Prints the counts. Not part of the tests but for one short run.
//
//   soak [--runs N] [--seed S] [--line-rate BAUD] [--fault-share PERCENT]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <iterator>
#include <vector>

#include "cli_run.h"
#include "link/diag.h"
#include "link/serialport.h"
#include "rom_image.h"
#include "slip_bytes.h"
#include "sim/device.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Longer than the worst legitimate run: a silent erase answer (30 s) and
// the synchronisation's attempts after a silent start (about 20 s).
constexpr auto kRunLimit = std::chrono::seconds(90);
constexpr uint32_t kFirstCopy = 0x001000;
constexpr uint32_t kSecondCopy = 0x101000;

enum class Fault {
    None, Silence, DroppedAnswer, ErrorFlag, WrongEcho, HangUp, LateAnswer,
    // A program in the module's RAM:
    SilentProgram, CorruptFrame, LostProgramAnswer, HangUpMidStream,
};

// How the image goes: the normal update, the fast update's two ways (picked
// by the tool from the image: random bytes do not compress, text does), a package.
enum class Way { Normal, Sector, Compressed, Packaged };

const char* wayName(Way w) {
    switch (w) {
    case Way::Normal: return ".bin";
    case Way::Sector: return ".bin --fast, sector";
    case Way::Compressed: return ".bin --fast, compressed";
    case Way::Packaged: return ".rom";
    }
    return "?";
}

const char* faultName(Fault f) {
    switch (f) {
    case Fault::None: return "none";
    case Fault::Silence: return "silence";
    case Fault::DroppedAnswer: return "dropped answer";
    case Fault::ErrorFlag: return "error flag";
    case Fault::WrongEcho: return "wrong echo";
    case Fault::HangUp: return "hang-up";
    case Fault::LateAnswer: return "late answer";
    case Fault::SilentProgram: return "silent program";
    case Fault::CorruptFrame: return "corrupt frame";
    case Fault::LostProgramAnswer: return "writer's answer lost";
    case Fault::HangUpMidStream: return "hang-up mid-stream";
    }
    return "?";
}

struct Settings {
    int runs = 200;
    unsigned seed = 1;
    int line_rate = 115200;
    int fault_share = 50;  // per cent of the runs that get a fault
};

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--runs") s.runs = static_cast<int>(value);
        else if (name == "--seed") s.seed = static_cast<unsigned>(value);
        else if (name == "--line-rate") s.line_rate = static_cast<int>(value);
        else if (name == "--fault-share") s.fault_share = static_cast<int>(value);
        else return false;
    }
    return argc % 2 == 1 && s.runs > 0 && s.fault_share >= 0 && s.fault_share <= 100;
}

// What one update sends to a device that behaves: where a fault can be placed.
struct Extent {
    size_t bytes = 0;     // from the tool
    size_t requests = 0;  // ROM-loader requests
    size_t frames = 0;    // package frames, "PROG" included
    size_t blocks = 0;    // flash blocks of one copy
    size_t stream = 0;    // compressed: bytes the flash writer takes from the line
    size_t answers = 0;   // compressed: the writer's answers
};

struct Image {
    Way way = Way::Normal;
    bool packaged = false;
    Bytes contents;
    std::vector<Bytes> blocks;  // .rom: what the device must keep
};

class Soak {
public:
    explicit Soak(const Settings& settings) : settings_(settings), random_(settings.seed) {
        link_ = "/tmp/pelorus-soak-" + std::to_string(::getpid());
    }
    ~Soak() { ::unlink(link_.c_str()); }

    int run() {
        std::printf("soak: %d runs, seed %u, line %d baud, faults in %d%% of the runs\n", settings_.runs, settings_.seed,
                    settings_.line_rate, settings_.fault_share);
        const auto began = Clock::now();
        for (int i = 0; i < settings_.runs; ++i) oneRun(i);
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

        std::printf("runs: %d in %.1f s:", settings_.runs, seconds);
        for (const auto& [way, count] : ways_) std::printf(" %s %d;", wayName(way), count);
        std::printf("\n");
        std::printf("faults:");
        for (const auto& [fault, count] : faults_) std::printf(" %s %d;", faultName(fault), count);
        std::printf("\noutcomes: success %d (each checked against the device), failure %d\n", successes_, failures_);
        std::printf("false successes: %d\nports held after a failure: %d\nhangs: %d\nabnormal exits: %d\n",
                    false_successes_, ports_held_, hangs_, abnormal_);
        const bool passed = false_successes_ == 0 && ports_held_ == 0 && hangs_ == 0 && abnormal_ == 0;
        std::printf("%s\n", passed ? "soak passed" : "soak FAILED");
        return passed ? 0 : 1;
    }

private:
    Image makeImage(Way way) {
        Image image;
        image.way = way;
        image.packaged = way == Way::Packaged;
        switch (way) {
        case Way::Normal: image.contents = randomBytes(std::uniform_int_distribution<size_t>(1500, 5000)(random_)); return image;
        // Several sectors, so that the writer pays for its loading when the image packs.
        case Way::Sector: image.contents = randomBytes(std::uniform_int_distribution<size_t>(5000, 20000)(random_)); return image;
        case Way::Compressed: image.contents = text(std::uniform_int_distribution<size_t>(12000, 40000)(random_)); return image;
        case Way::Packaged: break;
        }
        const size_t whole = std::uniform_int_distribution<size_t>(2, 8)(random_);
        // A third of the images end on a whole block, the rest in a shorter one.
        const size_t rest = std::uniform_int_distribution<int>(0, 2)(random_) == 0
                                ? 0
                                : std::uniform_int_distribution<size_t>(1, 261)(random_);
        const Bytes payload = randomBytes(whole * 262 + rest);
        const Bytes leading = randomBytes(std::uniform_int_distribution<size_t>(0, 300)(random_));
        image.contents = romImage(leading, payload);
        image.blocks = romBlocks(Bytes(image.contents.begin() + static_cast<long>(leading.size()), image.contents.end()));
        return image;
    }

    // Words in random order: packs to about a third.
    Bytes text(size_t n) {
        static const char* const kWords[] = {"flash ", "module ", "sector ", "copy ", "line ", "frame ", "erase ",
                                             "update ", "Pelorus ", "0x1000 ", "\n"};
        Bytes out;
        while (out.size() < n) {
            const char* word = kWords[std::uniform_int_distribution<size_t>(0, std::size(kWords) - 1)(random_)];
            out.insert(out.end(), word, word + std::char_traits<char>::length(word));
        }
        out.resize(n);
        return out;
    }

    Bytes randomBytes(size_t n) {
        Bytes out(n);
        for (uint8_t& b : out) b = static_cast<uint8_t>(random_());
        return out;
    }

    sim::Options deviceOptions() const {
        sim::Options options;
        options.line_rate = settings_.line_rate;
        options.link_path = link_;
        options.fill_flash = 0x3C;  // the module holds data everywhere
        return options;
    }

    // Runs the tool on the image; its exit status (-1 when killed after
    // the limit or ended by a signal) and how long it took.
    int runTool(const std::string& path, Way way) {
        std::vector<std::string> args{"flash", "--port", link_, path};
        if (way == Way::Sector || way == Way::Compressed) args.insert(args.begin() + 1, "--fast");
        CliProcess tool(args);
        const CliRun result = tool.waitAtMost(std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit));
        last_err_ = result.err;
        return result.status;
    }

    // Counted from the image as the protocols frame it: "PROG" and the
    // escaped blocks; or "WPRG", one sync, and per copy a begin and the
    // escaped 1040-byte data requests (headers counted unescaped), then
    // "WRUN" twice.
    static Extent extentOf(const Image& image) {
        Extent extent;
        if (image.packaged) {
            extent.frames = image.blocks.size() + 1;
            extent.bytes = romWire(image.blocks).size();
            return extent;
        }
        const size_t size = image.contents.size();
        extent.blocks = (size + 1023) / 1024;
        extent.requests = 1 + 2 * (1 + extent.blocks);
        size_t copy = 2 + 8 + 16;
        for (size_t offset = 0; offset < size; offset += 1024) {
            Bytes block(image.contents.begin() + static_cast<long>(offset),
                        image.contents.begin() + static_cast<long>(std::min(size, offset + 1024)));
            block.resize(1024, 0xFF);
            copy += 2 + 8 + 16 + slipEscaped(block).size();
        }
        extent.bytes = 4 + (2 + 8 + 36) + 2 * copy + 8;
        if (image.way == Way::Normal) return extent;
        // The fast ways send one copy, after the sector hasher and before the
        // copier (a few KiB with their restarts); the compressed one sends the
        // writer and the stream instead of the blocks.
        extent.requests = 3 * 12 + extent.blocks;
        extent.bytes = 6000 + copy;
        if (image.way == Way::Compressed) {
            uLongf packed = compressBound(static_cast<uLong>(size));
            Bytes stream(packed);
            compress2(stream.data(), &packed, image.contents.data(), static_cast<uLong>(size), 9);
            extent.stream = packed;
            extent.answers = packed / 2048 + 1;
            extent.bytes = 10000 + packed;
        }
        return extent;
    }

    Fault pickFault(Way way) {
        if (std::uniform_int_distribution<int>(1, 100)(random_) > settings_.fault_share) return Fault::None;
        static const std::vector<Fault> kBin = {Fault::Silence, Fault::DroppedAnswer, Fault::ErrorFlag,
                                                Fault::WrongEcho, Fault::HangUp, Fault::LateAnswer};
        // The device's own loader has no error flag and echoes nothing.
        static const std::vector<Fault> kRom = {Fault::Silence, Fault::DroppedAnswer, Fault::HangUp, Fault::LateAnswer};
        static const std::vector<Fault> kSector = {Fault::Silence, Fault::DroppedAnswer, Fault::ErrorFlag,
                                                   Fault::WrongEcho,   Fault::HangUp,        Fault::LateAnswer,
                                                   Fault::SilentProgram};
        // The writer's own faults twice as often as the loader's.
        static const std::vector<Fault> kCompressed = {
            Fault::Silence,       Fault::DroppedAnswer, Fault::HangUp,           Fault::LateAnswer,
            Fault::SilentProgram, Fault::CorruptFrame,  Fault::LostProgramAnswer, Fault::HangUpMidStream,
            Fault::SilentProgram, Fault::CorruptFrame,  Fault::LostProgramAnswer, Fault::HangUpMidStream};
        const std::vector<Fault>& faults = way == Way::Packaged ? kRom
                                           : way == Way::Sector ? kSector
                                           : way == Way::Compressed ? kCompressed
                                                                    : kBin;
        return faults[std::uniform_int_distribution<size_t>(0, faults.size() - 1)(random_)];
    }

    int anywhere(size_t extent, int first = 0) {
        return std::uniform_int_distribution<int>(first, static_cast<int>(extent > 0 ? extent - 1 + first : first))(
            random_);
    }

    void place(Fault fault, const Image& image, const Extent& extent, sim::Faults& f) {
        switch (fault) {
        case Fault::None: break;
        case Fault::Silence: f.silent_after_bytes = anywhere(extent.bytes); break;
        case Fault::DroppedAnswer:
            if (image.packaged) f.no_ask_from_frame = anywhere(extent.frames);
            else f.drop_response = anywhere(extent.requests, 1);
            break;
        case Fault::ErrorFlag: f.error_on_block = anywhere(extent.blocks); break;
        case Fault::WrongEcho: f.wrong_echo_on = anywhere(extent.requests, 1); break;
        case Fault::HangUp: f.hang_up_after_bytes = anywhere(extent.bytes); break;
        case Fault::LateAnswer: f.late_answer_after_bytes = anywhere(extent.bytes); break;
        // The sector hasher is the first program, then the writer (compressed)
        // and the copier.
        case Fault::SilentProgram: f.never_run_program = anywhere(image.way == Way::Compressed ? 3 : 2, 1); break;
        case Fault::CorruptFrame: f.corrupt_program_byte = anywhere(extent.stream, 1); break;
        case Fault::LostProgramAnswer: f.drop_program_answer = anywhere(extent.answers, 1); break;
        case Fault::HangUpMidStream: f.hang_up_after_program_bytes = anywhere(extent.stream); break;
        }
    }

    bool deviceHoldsImage(const sim::Device& device, const Image& image) const {
        if (image.packaged) return device.packages() == image.blocks;
        const Bytes flash = device.flash();
        const Bytes& bytes = image.contents;
        return std::equal(bytes.begin(), bytes.end(), flash.begin() + kFirstCopy) &&
               std::equal(bytes.begin(), bytes.end(), flash.begin() + kSecondCopy);
    }

    // Nobody may hold the port of a device still plugged in: the native
    // port, taken exclusively, must open.
    bool portFree() const {
        std::FILE* quiet = std::fopen("/dev/null", "w");
        std::FILE* previous = diag_set_output(quiet);
        const bool opened = serialport_connect(link_.c_str(), 9600) != 0;
        if (opened) serialport_disconnect();
        diag_set_output(previous);
        std::fclose(quiet);
        return opened;
    }

    void oneRun(int index) {
        const auto way = static_cast<Way>(std::uniform_int_distribution<int>(0, 3)(random_));
        ++ways_[way];
        const bool packaged = way == Way::Packaged;
        const Image image = makeImage(way);
        const TempFile file(image.contents, packaged ? "image.rom" : "image.bin");
        const Fault fault = pickFault(way);
        ++faults_[fault];

        sim::Options options = deviceOptions();
        place(fault, image, extentOf(image), options.faults);
        sim::Device device(options);
        device.start();
        const int status = runTool(file.path(), way);

        const char* verdict = nullptr;
        if (status == 0) {
            ++successes_;
            if (!deviceHoldsImage(device, image)) {
                ++false_successes_;
                verdict = "FALSE SUCCESS";
            }
        } else if (status == 1) {
            ++failures_;
            if (!device.hungUp() && !portFree()) {
                ++ports_held_;
                verdict = "PORT HELD";
            }
        } else if (status == -1) {
            ++hangs_;
            verdict = "HANG OR SIGNAL";
        } else {
            ++abnormal_;
            verdict = "ABNORMAL EXIT";
        }
        if (verdict)
            std::printf("run %d (%s, %zu bytes, %s): %s\n%s", index, wayName(way), image.contents.size(),
                        faultName(fault), verdict, last_err_.c_str());
        std::fflush(stdout);
    }

    Settings settings_;
    std::mt19937 random_;
    std::string link_;
    std::string last_err_;
    std::map<Fault, int> faults_;
    std::map<Way, int> ways_;
    int successes_ = 0, failures_ = 0;
    int false_successes_ = 0, ports_held_ = 0, hangs_ = 0, abnormal_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr, "usage: soak [--runs N] [--seed S] [--line-rate BAUD] [--fault-share PERCENT]\n");
        return 2;
    }
    return Soak(settings).run();
}
