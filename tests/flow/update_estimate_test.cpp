// The fast update's time left: reckoned from the plan of the way it takes
// (flow/fast_update_work.h), one figure per step its progress makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "update/fast_update.h"
#include "update/fast_update_work.h"
#include "update/update_stage.h"
#include "loader/sector_hash_program.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim_fixture.h"
#include "temp_file.h"

namespace {

// The stage line over the fast update: the plan it got, the steps made, and
// the time left after each step.
class PlanRecorder : public UpdateFrontEnd {
public:
    PlanRecorder()
        : stage_(UpdateKind::Fast, 0, nullptr, [this](const std::string&) {
              if (stage_.state().plan && stage_.state().phase == LoaderPhase::Writing)
                  left.push_back(seconds_left(stage_.state(), kUpdateLineRate));
          }) {}
    void showMessage(const std::string& text) override { message = text; }
    LoaderProgress* progress() override { return &stage_; }
    const StageState& state() const { return stage_.state(); }

    std::vector<double> left;
    std::string message;

private:
    StageProgress stage_;
};

struct RouteCase {
    const char* name;
    FastUpdateRoute route;
};

class FastUpdateEstimate : public SimLoaderTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    void TearDown() override {
        fast_update_set_route(FastUpdateRoute::Cheaper);
        SimLoaderTest::TearDown();
    }
};

// Each step of the progress is one step of the plan, and the time left
// falls with every step to what the plan leaves after the last.
TEST_P(FastUpdateEstimate, FollowsThePlanStepByStep) {
    fast_update_set_route(GetParam().route);
    sim::Options options;
    options.fill_flash = 0x00;
    startDevice(options);
    TempFile file(patternImage(40000, 3), "firmware.bin");
    PlanRecorder front_end;
    {
        StdoutCapture quiet;
        ASSERT_EQ(run_fast_update(device->slavePath(), file.path(), front_end), RawUpdateResult::Success)
            << front_end.message;
    }
    const StageState& state = front_end.state();
    ASSERT_TRUE(state.plan);
    const WorkPlan& plan = *state.plan;
    ASSERT_FALSE(plan.steps.empty());
    EXPECT_EQ(static_cast<size_t>(state.maximum), plan.steps.size());
    EXPECT_EQ(static_cast<size_t>(state.position), plan.steps.size()) << "a step of the plan the update did not make";
    ASSERT_GE(front_end.left.size(), 2u);
    for (size_t i = 1; i < front_end.left.size(); ++i) EXPECT_LT(front_end.left[i], front_end.left[i - 1]) << i;
    EXPECT_NEAR(front_end.left.back(), work_seconds(plan.tail, kUpdateLineRate), 1e-9);
    // Every sector of the image differs: each is erased twice over, once
    // for each copy (the loader's upload may erase a few more).
    uint32_t erases = plan.head.erases + plan.tail.erases;
    for (const WorkFigures& step : plan.steps) erases += step.erases;
    EXPECT_GE(erases, 2u * 10);
    EXPECT_LE(erases, 2u * 10 + 4);
}

INSTANTIATE_TEST_SUITE_P(Ways, FastUpdateEstimate,
                         ::testing::Values(RouteCase{"Sector", FastUpdateRoute::Loader},
                                           RouteCase{"Compressed", FastUpdateRoute::Writer}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bar as the windows draw it: a step at its maximum leaves it there; one
// without a range is full once a step is done.
class BarModel : public LoaderProgress {
public:
    void setMaximum(int maximum) override { maximum_ = maximum; }
    void setPosition(int position) override { position_ = position; }
    void step() override { position_ = maximum_ <= 0 ? 1 : std::min(position_ + 1, maximum_); }
    void pump() override {}
    int percent() const {
        if (maximum_ <= 0) return position_ > 0 ? 100 : 0;
        return static_cast<int>(100LL * std::clamp(position_, 0, maximum_) / maximum_);
    }

private:
    int maximum_ = 0;
    int position_ = 0;
};

// Every line the update shows, each with the bar's percentage at the time.
class BarAndLine : public UpdateFrontEnd {
public:
    explicit BarAndLine(UpdateKind kind)
        : stage_(kind, 0, &bar_, [this](const std::string& line) { lines.push_back({line, bar_.percent()}); }) {}
    void showMessage(const std::string& text) override { message = text; }
    LoaderProgress* progress() override { return &stage_; }
    struct Shown {
        std::string line;
        int bar;
    };
    std::vector<Shown> lines;
    std::string message;

private:
    BarModel bar_;
    StageProgress stage_;
};

// The percentage in a stage line ("… · 40 % · …"), or -1.
int linePercent(const std::string& line) {
    const size_t sign = line.find(" %");
    if (sign == std::string::npos) return -1;
    const size_t start = line.rfind(' ', sign - 1) + 1;
    return std::stoi(line.substr(start, sign - start));
}

struct AgreeCase {
    const char* name;
    bool fast;
    FastUpdateRoute route;
    uint32_t size;
};

class LineAndBar : public SimLoaderTest, public ::testing::WithParamInterface<AgreeCase> {
protected:
    void TearDown() override {
        fast_update_set_route(FastUpdateRoute::Cheaper);
        SimLoaderTest::TearDown();
    }
};

// Whatever the update, a percentage on the line is the one the bar shows:
// 100 % is the same for both. The fast update's comparison shows how far
// the module's digests have come, from 0 to 100 %, a step a piece.
TEST_P(LineAndBar, AgreeOnEveryPercentage) {
    const AgreeCase& c = GetParam();
    fast_update_set_route(c.route);
    sim::Options options;
    options.fill_flash = 0x00;
    startDevice(options);
    TempFile file(patternImage(c.size, 4), "firmware.bin");
    BarAndLine front_end(c.fast ? UpdateKind::Fast : UpdateKind::Raw);
    {
        StdoutCapture quiet;
        const RawUpdateResult result = c.fast ? run_fast_update(device->slavePath(), file.path(), front_end)
                                              : run_raw_update(device->slavePath(), file.path(), front_end);
        ASSERT_EQ(result, RawUpdateResult::Success) << front_end.message;
    }
    std::vector<int> comparing;
    bool reached_full = false;
    for (const auto& shown : front_end.lines) {
        const int percent = linePercent(shown.line);
        if (percent < 0) continue;
        EXPECT_EQ(percent, shown.bar) << shown.line;
        reached_full = reached_full || percent == 100;
        if (shown.line.starts_with("Сравнение с тем, что хранит модуль… · ")) comparing.push_back(percent);
    }
    EXPECT_TRUE(reached_full);
    if (!c.fast) {
        EXPECT_TRUE(comparing.empty());
        return;
    }
    // A step for each piece of the digests' reply.
    const std::array<FlashRegion, 2> copies = {FlashRegion{0, c.size}, FlashRegion{0, c.size}};
    const uint32_t pieces = sector_hash_reply_steps(sector_hash_reply_size(copies));
    ASSERT_GE(pieces, 4u);
    ASSERT_EQ(comparing.size(), pieces + 1) << "0 %, then one line a piece";
    EXPECT_EQ(comparing.front(), 0);
    EXPECT_EQ(comparing.back(), 100);
    for (size_t i = 1; i < comparing.size(); ++i) EXPECT_GT(comparing[i], comparing[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(Updates, LineAndBar,
                         ::testing::Values(AgreeCase{"Raw", false, FastUpdateRoute::Cheaper, 3000},
                                           AgreeCase{"RawUneven", false, FastUpdateRoute::Cheaper, 20001},
                                           AgreeCase{"FastSector", true, FastUpdateRoute::Loader, 0x20000},
                                           AgreeCase{"FastCompressed", true, FastUpdateRoute::Writer, 0x20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison of a full image: a step for each 256 bytes of the
// module's 514 digests; its line gives how far they have come and no time
// left, which depends on what they say.
TEST(ComparisonLine, CountsThePiecesOfTheDigests) {
    const WorkPlan plan = comparison_work(0x100000);
    const std::array<FlashRegion, 2> copies = {FlashRegion{0, 0x100000}, FlashRegion{0, 0x100000}};
    ASSERT_EQ(sector_hash_reply_size(copies), 2u + 514 * 16);
    ASSERT_EQ(plan.steps.size(), 33u);
    StageState s;
    s.kind = UpdateKind::Fast;
    s.phase = LoaderPhase::Comparing;
    s.plan = plan;
    s.maximum = 33;
    s.position = 32;
    EXPECT_EQ(stage_text(s), "Сравнение с тем, что хранит модуль… · 96 %");
}

TEST(WorkSeconds, TheModuleHidesBehindTheLineOnlyAsLongAsItWorks) {
    WorkFigures frame;
    frame.line_bytes = 9600;  // 10 s at 960 bytes a second
    frame.erases = 2;        // 80 ms
    frame.overlap_bytes = 96;  // 100 ms of the next frame go out meanwhile
    EXPECT_NEAR(work_seconds(frame, 9600), 10.0, 1e-9);
    frame.erases = 10;  // 400 ms, 300 of them with the line idle
    EXPECT_NEAR(work_seconds(frame, 9600), 10.3, 1e-9);
}

TEST(WorkSeconds, TheHeadCountsUntilTheFirstStepBegins) {
    StageState s;
    s.kind = UpdateKind::Fast;
    s.plan = WorkPlan{};
    s.plan->head.line_bytes = 9600;
    s.plan->steps.resize(2);
    s.plan->steps[0].line_bytes = s.plan->steps[1].line_bytes = 96;
    s.plan->tail.line_bytes = 48;
    s.maximum = 2;
    s.phase = LoaderPhase::Connecting;
    EXPECT_NEAR(seconds_left(s, 9600), 10 + 0.1 + 0.1 + 0.05, 1e-9);
    s.phase = LoaderPhase::Writing;
    EXPECT_NEAR(seconds_left(s, 9600), 0.1 + 0.1 + 0.05, 1e-9);
    s.position = 1;
    EXPECT_NEAR(seconds_left(s, 9600), 0.1 + 0.05, 1e-9);
}

}  // namespace
