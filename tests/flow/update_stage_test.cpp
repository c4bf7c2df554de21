// The stage line and its estimate: arithmetic over the blocks and sectors
// left on a line of a given rate, and the line as an update's calls move it.
#include "update/update_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

StageState state(UpdateKind kind, LoaderPhase phase, int position, int maximum, uint32_t image_bytes = 0) {
    StageState s;
    s.kind = kind;
    s.phase = phase;
    s.position = position;
    s.maximum = maximum;
    s.image_bytes = image_bytes;
    return s;
}

TEST(UpdateStage, EstimateAndLineFromWhatIsLeft) {
    // A raw block is 1062 bytes on the line both ways plus a 5 ms pause:
    // 1.11125 s at 9600 baud; a sector's erase 40 ms; a package block 271 bytes.
    const struct {
        const char* name;
        StageState state;
        int baud;
        double seconds;
        const char* line;
    } cases[] = {
        {"1 MiB while synchronising: both copies and both erases ahead",
         state(UpdateKind::Raw, LoaderPhase::Connecting, 0, 0, 1048576), 9600, 2048 * 1.11125 + 2 * 256 * 0.04,
         "Подключение к модулю…"},
        {"a quarter through (half the first copy): the second copy's erase still ahead",
         state(UpdateKind::Raw, LoaderPhase::Writing, 512, 2048), 9600, 1536 * 1.11125 + 256 * 0.04,
         "Копия 1 из 2 · 25 % · осталось ≈ 29 мин"},
        {"the second copy's erase", state(UpdateKind::Raw, LoaderPhase::Erasing, 1024, 2048), 9600,
         1024 * 1.11125 + 256 * 0.04, "Копия 2 из 2 · стирание · осталось ≈ 20 мин"},
        {"the last block", state(UpdateKind::Raw, LoaderPhase::Writing, 2047, 2048), 9600, 1.11125,
         "Копия 2 из 2 · 99 % · осталось ≈ 2 с"},
        {"a faster line", state(UpdateKind::Raw, LoaderPhase::Writing, 0, 2048), 115200,
         2048 * (10620.0 / 115200 + 0.005) + 256 * 0.04, "Копия 1 из 2 · 0 % · осталось ≈ 4 мин"},
        {"verifying takes well under a second", state(UpdateKind::Raw, LoaderPhase::Verifying, 2048, 2048), 9600, 0,
         "Проверка копий на модуле…"},
        {"package block 14 of 40", state(UpdateKind::Packaged, LoaderPhase::Writing, 13, 40), 9600,
         27 * 2710.0 / 9600, "Пакет: блок 14 из 40 · осталось ≈ 8 с"},
        {"package waiting for PROG", state(UpdateKind::Packaged, LoaderPhase::Connecting, 0, 40), 9600,
         40 * 2710.0 / 9600, "Подключение к устройству…"},
        {"fast update: runs, then the module's copy of their sectors",
         state(UpdateKind::Fast, LoaderPhase::Writing, 16, 64), 9600, 48 * 1.11125 + 16 * 0.04,
         "Запись изменённых секторов · 25 % · осталось ≈ 54 с"},
        {"fast update comparing", state(UpdateKind::Fast, LoaderPhase::Comparing, 0, 0), 9600, 0,
         "Сравнение с тем, что хранит модуль…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(seconds_left(c.state, c.baud), c.seconds, 1e-6);
        EXPECT_EQ(stage_text(c.state, c.baud), c.line);
    }
}

// The time left rounds up; under two minutes it keeps its seconds (to five).
TEST(UpdateStage, DurationsRoundUp) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "≈ 1 с"},         {0.2, "≈ 1 с"},          {40.1, "≈ 41 с"},         {59.2, "≈ 1 мин"},
                 {60, "≈ 1 мин"},      {61, "≈ 1 мин 5 с"},     {73, "≈ 1 мин 15 с"},    {104.5, "≈ 1 мин 45 с"},
                 {115, "≈ 1 мин 55 с"}, {115.5, "≈ 2 мин"},     {120, "≈ 2 мин"},         {121, "≈ 3 мин"},
                 {2296.3, "≈ 39 мин"}};
    for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

// A time taken: tenths under ten seconds, then seconds, then minutes and seconds.
TEST(UpdateStage, ElapsedTimes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0,0 с"},  {0.04, "0,0 с"},  {0.36, "0,4 с"},   {2.44, "2,4 с"},         {9.94, "9,9 с"},
                 {9.96, "10 с"}, {59.4, "59 с"},   {59.6, "1 мин"},   {75.2, "1 мин 15 с"},   {3601, "60 мин 1 с"}};
    for (const auto& c : cases) EXPECT_EQ(time_taken_text(c.seconds), c.text) << c.seconds;
}

// A bar that records what reaches it.
class RecordingBar : public LoaderProgress {
public:
    void setMaximum(int maximum) override { calls.push_back("max " + std::to_string(maximum)); }
    void setPosition(int position) override { calls.push_back("pos " + std::to_string(position)); }
    void step() override { calls.push_back("step"); }
    void pump() override {}
    std::vector<std::string> calls;
};

// The calls of a raw update of a 3-block image, as the loader makes them.
TEST(UpdateStage, FollowsARawUpdateAndGoesQuietAtItsEnd) {
    RecordingBar bar;
    std::vector<std::string> lines;
    StageProgress stage(UpdateKind::Raw, 3000, &bar, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(lines.empty()) << "nothing before the update's first word";
    stage.setPosition(0);
    stage.phase(LoaderPhase::Connecting);
    for (int copy = 0; copy < 2; ++copy) {
        stage.setMaximum(5);  // (2 × 3000) / 1024, once per copy
        stage.phase(LoaderPhase::Erasing);
        stage.phase(LoaderPhase::Writing);
        for (int block = 0; block < 3; ++block) stage.step();
    }
    stage.phase(LoaderPhase::Verifying);
    stage.setPosition(0);  // the success: the bar back at 0

    // 3 blocks a copy: 1.11125 s each, one sector's erase 40 ms per copy.
    // The percentage is the bar's, of both copies.
    const std::vector<std::string> expected = {
        "Подключение к модулю…",
        "Копия 1 из 2 · стирание · осталось ≈ 7 с",
        "Копия 1 из 2 · 0 % · осталось ≈ 7 с",
        "Копия 1 из 2 · 20 % · осталось ≈ 6 с",
        "Копия 1 из 2 · 40 % · осталось ≈ 5 с",
        "Копия 2 из 2 · 60 % · осталось ≈ 4 с",
        "Копия 2 из 2 · стирание · осталось ≈ 4 с",
        "Копия 2 из 2 · 60 % · осталось ≈ 4 с",
        "Копия 2 из 2 · 80 % · осталось ≈ 3 с",
        // The bar's maximum is rounded down: it is full a block early, and so is the line.
        "Копия 2 из 2 · 100 % · осталось ≈ 2 с",
        "Копия 2 из 2 · 100 %",
        "Проверка копий на модуле…",
        "",
    };
    EXPECT_EQ(lines, expected);
    // The bar sees every call it would have seen alone.
    std::vector<std::string> bar_calls = {"pos 0"};
    for (int copy = 0; copy < 2; ++copy) {
        bar_calls.push_back("max 5");
        for (int block = 0; block < 3; ++block) bar_calls.push_back("step");
    }
    bar_calls.push_back("pos 0");
    EXPECT_EQ(bar.calls, bar_calls);
}

}  // namespace
