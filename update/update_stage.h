// The stage of an update and the time it still needs, as the window shows
// beside its progress bar and the command line after its bar:
// "Копия 1 из 2 · 37 % · осталось ≈ 12 мин", "Пакет: блок 14 из 40 · осталось
// ≈ 8 с", "Подключение к модулю…"; a fast update that sends a difference
// names its base: "Разность от wifi-1.4.bin… · 40 % · осталось ≈ 3 с".
//
// The estimate is arithmetic over what is left, not a guess from the clock:
// every block is a known number of bytes each way on a 9600-baud line (ten
// bits a byte), and every 4 KiB sector still to be erased costs the flash's
// sector erase time. The fast update plans before it sends and says what its
// way will cost (loader/work_plan.h): its time left is that plan's steps
// still ahead, its head until the first step and its tail (work_seconds). StageProgress sits between the loader and a front end's
// bar: it passes every call on and hands the front end the stage line
// whenever it changes. The line's percentage is the bar's: of both copies
// for the raw update, of the stage it names for the fast one, whose plans
// (the comparison's, then the way's) each start the bar from 0. Plain C++,
// used from the thread that runs the update.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "texts/duration_text.h"
#include "loader/progress.h"

enum class UpdateKind { Raw, Fast, Packaged };

inline constexpr int kUpdateLineRate = 9600;
// A 4 KiB sector's erase on the module's flash (typical; the simulated
// device takes the same).
inline constexpr int kSectorEraseMs = 40;

struct StageState {
    UpdateKind kind = UpdateKind::Raw;
    LoaderPhase phase = LoaderPhase::Connecting;
    int position = 0;          // blocks done
    int maximum = 0;           // blocks of the whole update (0: not known yet)
    uint32_t image_bytes = 0;  // of a raw image, known before the loader says (0: not known)
    std::optional<WorkPlan> plan;  // the fast update's, once it has chosen its way
};

// Seconds the module and a line of `baud` take for the figures.
double work_seconds(const WorkFigures& work, int baud);

// Seconds the rest of the update needs on a line of `baud`.
double seconds_left(const StageState& state, int baud);
// The stage line for the state; "" when there is nothing to say.
std::string stage_text(const StageState& state, int baud = kUpdateLineRate);

class StageProgress : public LoaderProgress {
public:
    using Show = std::function<void(const std::string&)>;
    // `bar` may be null (no bar, the line only); `show` gets each new line.
    StageProgress(UpdateKind kind, uint32_t image_bytes, LoaderProgress* bar, Show show);

    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void step() override;
    void pump() override;
    void phase(LoaderPhase phase) override;
    void plan(const WorkPlan& plan) override;
    // What the line was made from (the estimate's benchmark reads it).
    const StageState& state() const { return state_; }

private:
    void update();

    StageState state_;
    LoaderProgress* bar_;
    Show show_;
    std::string shown_;
    bool ended_ = false;
};
