// The fast update's time left: reckoned from the plan of the way it takes
// (flow/fast_update_work.h), one figure per step its progress makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/fast_update.h"
#include "flow/update_stage.h"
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
