#include "update/update_stage.h"

#include <algorithm>
#include <cmath>

namespace {

// On the line per block, both ways. A raw block: END, the 8-byte request
// header, the 16-byte block header, 1024 bytes, END; the answer: END, 8-byte
// header, 2-byte status, END. A package block: 262 bytes and END, answered by
// a short text with "ASK106". Escaped bytes are left out: they are rare.
constexpr double kRawBlockBytes = 1 + 8 + 16 + 1024 + 1 + 1 + 8 + 2 + 1;
constexpr double kRawPauseSeconds = 0.005;  // the pause after each request
constexpr double kPackageBlockBytes = 262 + 1 + 8;
constexpr int kBlocksPerSector = 4;

double lineSeconds(double bytes, int baud) { return bytes * 10.0 / std::max(baud, 1); }

// What the module does itself, at its ROM's speed (80 MHz): reading and
// hashing with SPIRead and MD5Update, the inflater's some 43 instructions a
// byte, a page program of 256 bytes in about 0.7 ms.
constexpr double kHashSecondsPerByte = 0.0004 / 1024;
constexpr double kUnpackSecondsPerByte = 43.0 / 80e6;
constexpr double kWriteSecondsPerByte = 0.0007 / 256;
// The waits of a restart into the loader: after "WPRG" and before the
// synchronisation.
constexpr double kSyncWaitSeconds = 0.05 + 0.1;

// The fast update's plan: the steps ahead, its head until the first step
// has begun, its tail.
double planSeconds(const StageState& s, int baud) {
    const WorkPlan& plan = *s.plan;
    const bool begun = s.position > 0 || s.phase == LoaderPhase::Erasing || s.phase == LoaderPhase::Writing ||
                       s.phase == LoaderPhase::Reading;
    double seconds = (begun ? 0 : work_seconds(plan.head, baud)) + work_seconds(plan.tail, baud);
    for (size_t i = static_cast<size_t>(std::max(s.position, 0)); i < plan.steps.size(); ++i)
        seconds += work_seconds(plan.steps[i], baud);
    return seconds;
}

// Blocks of one copy of a raw image: from its size, else from the loader's
// maximum, which covers both copies rounded down.
int rawBlocksPerCopy(const StageState& s) {
    if (s.image_bytes > 0) return static_cast<int>((s.image_bytes + 1023) / 1024);
    return std::max((s.maximum + 1) / 2, 1);
}

// Copies still to be erased: before the first block both, until the second
// copy's first block one.
int rawErasesLeft(const StageState& s, int per_copy) {
    const bool before_first_block = s.phase == LoaderPhase::Connecting || s.phase == LoaderPhase::Erasing;
    if (s.position == 0 && before_first_block) return 2;
    return s.position <= per_copy ? 1 : 0;
}

int sectorsOf(int blocks) { return (blocks + kBlocksPerSector - 1) / kBlocksPerSector; }

// What a bar from 0 to `total` shows at `done`: a bar without a range
// (the window gives it one of one) is full once a step is done.
int percent(int done, int total) {
    if (total <= 0) return done > 0 ? 100 : 0;
    return static_cast<int>(std::clamp(100LL * done / total, 0LL, 100LL));
}

}  // namespace

double work_seconds(const WorkFigures& w, int baud) {
    const double module = w.erases * (kSectorEraseMs / 1000.0) + w.hashed * kHashSecondsPerByte +
                          w.unpacked * kUnpackSecondsPerByte + w.copied * kWriteSecondsPerByte;
    // The line bytes that go out while the module works hide as much of it.
    const double hidden = std::min(module, lineSeconds(static_cast<double>(w.overlap_bytes), baud));
    return lineSeconds(static_cast<double>(w.line_bytes), baud) + w.exchanges * kRawPauseSeconds +
           w.syncs * kSyncWaitSeconds + module - hidden;
}

double seconds_left(const StageState& s, int baud) {
    const double erase = kSectorEraseMs / 1000.0;
    switch (s.kind) {
    case UpdateKind::Raw: {
        const int per_copy = rawBlocksPerCopy(s);
        const int left = std::max(2 * per_copy - s.position, 0);
        return left * (lineSeconds(kRawBlockBytes, baud) + kRawPauseSeconds) +
               rawErasesLeft(s, per_copy) * sectorsOf(per_copy) * erase;
    }
    case UpdateKind::Fast: {
        if (s.plan) return planSeconds(s, baud);
        // The runs go over the line; the module then erases and writes the
        // same sectors of the second copy itself.
        const int left = std::max(s.maximum - s.position, 0);
        return left * (lineSeconds(kRawBlockBytes, baud) + kRawPauseSeconds) + sectorsOf(s.maximum) * erase;
    }
    case UpdateKind::Packaged: {
        const int left = std::max(s.maximum - s.position, 0);
        return left * lineSeconds(kPackageBlockBytes, baud);
    }
    }
    return 0;
}

std::string stage_text(const StageState& s, int baud) {
    // Nothing left to wait for: no estimate rather than "≈ 1 с" at 100 %.
    const double seconds = seconds_left(s, baud);
    const std::string left = seconds > 0 ? " · осталось " + duration_text(seconds) : "";
    switch (s.phase) {
    case LoaderPhase::Connecting:
        return s.kind == UpdateKind::Packaged ? "Подключение к устройству…" : "Подключение к модулю…";
    case LoaderPhase::Verifying: return "Проверка копий на модуле…";
    case LoaderPhase::Comparing: {
        // The digests come over the line for seconds: how far they are. What
        // follows depends on them, so no time left for the update yet.
        const std::string text = "Сравнение с тем, что хранит модуль…";
        if (!s.plan || s.plan->steps.empty()) return text;
        return text + " · " + std::to_string(percent(s.position, s.maximum)) + " %";
    }
    case LoaderPhase::Copying: return "Вторая копия: модуль переписывает её сам…" + (s.plan ? left : "");
    case LoaderPhase::Reading:
        return "Чтение копии из модуля · " + std::to_string(percent(s.position, s.maximum)) + " %" + left;
    case LoaderPhase::Erasing:
    case LoaderPhase::Writing: break;
    }
    switch (s.kind) {
    case UpdateKind::Raw: {
        // The bar shows the whole job, both copies: so does the line, which
        // names the copy being written.
        const int per_copy = rawBlocksPerCopy(s);
        const int copy = s.position < per_copy ? 1 : 2;
        const std::string what =
            s.phase == LoaderPhase::Erasing ? "стирание" : std::to_string(percent(s.position, s.maximum)) + " %";
        return "Копия " + std::to_string(copy) + " из 2 · " + what + left;
    }
    case UpdateKind::Fast:
        if (s.plan && !s.plan->difference_base.empty())
            return "Разность от " + s.plan->difference_base + "… · " + std::to_string(percent(s.position, s.maximum)) +
                   " %" + left;
        return "Запись изменённых секторов · " + std::to_string(percent(s.position, s.maximum)) + " %" + left;
    case UpdateKind::Packaged:
        return "Пакет: блок " + std::to_string(std::min(s.position + 1, s.maximum)) + " из " +
               std::to_string(s.maximum) + left;
    }
    return "";
}

StageProgress::StageProgress(UpdateKind kind, uint32_t image_bytes, LoaderProgress* bar, Show show)
    : bar_(bar), show_(std::move(show)) {
    state_.kind = kind;
    state_.image_bytes = image_bytes;
    // Nothing shown before the update's first word: a file refused before
    // the port gets no stage.
}

void StageProgress::setMaximum(int maximum) {
    if (bar_) bar_->setMaximum(maximum);
    // The package's bar counts from 0 to the last whole block; the line
    // counts the blocks themselves.
    state_.maximum = state_.kind == UpdateKind::Packaged ? maximum + 1 : maximum;
    update();
}

void StageProgress::setPosition(int position) {
    if (bar_) bar_->setPosition(position);
    // Back to 0 after blocks went out: the update is over, nothing to say.
    if (position <= 0 && state_.position > 0 && state_.kind != UpdateKind::Packaged) {
        ended_ = true;
        update();
        return;
    }
    if (state_.kind == UpdateKind::Packaged) {
        // Position k: block k (from 0) was acknowledged. The package's
        // upload names no phase of its own: the first block starts the writing.
        if (state_.phase != LoaderPhase::Writing && bar_) bar_->phase(LoaderPhase::Writing);
        state_.phase = LoaderPhase::Writing;
        state_.position = position + 1;
    } else {
        state_.position = std::max(position, 0);
    }
    update();
}

void StageProgress::step() {
    if (bar_) bar_->step();
    // A step is a block written, but while the module's digests come in.
    if (state_.phase != LoaderPhase::Comparing && state_.phase != LoaderPhase::Reading) state_.phase = LoaderPhase::Writing;
    ++state_.position;
    update();
}

void StageProgress::pump() {
    if (bar_) bar_->pump();
}

void StageProgress::phase(LoaderPhase phase) {
    if (bar_) bar_->phase(phase);
    state_.phase = phase;
    update();
}

void StageProgress::plan(const WorkPlan& plan) {
    // A stage of its own: the bar counts its steps from 0, as the line does.
    const int steps = static_cast<int>(plan.steps.size());
    if (bar_) {
        bar_->plan(plan);
        bar_->setMaximum(steps);
        bar_->setPosition(0);
    }
    state_.plan = plan;
    state_.maximum = steps;
    state_.position = 0;
    update();
}

void StageProgress::update() {
    const std::string text = ended_ ? std::string() : stage_text(state_);
    if (text == shown_) return;
    shown_ = text;
    if (show_) show_(text);
}
