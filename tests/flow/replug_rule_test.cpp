// Each device once per plugging in: sequences of arrivals, departures and
// ends of updates, and what the watch does at each step.
#include "flow/replug_rule.h"

#include <gtest/gtest.h>

namespace {

struct Step {
    enum { Appear, Go, End } what;
    const char* port;
    const char* serial;
    bool starts;             // Appear, End: an update starts
    const char* on = "";     // End: on this port
};

void play(const char* title, const std::vector<Step>& steps) {
    ReplugRule rule;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        bool started = false;
        if (step.what == Step::Appear) started = rule.appeared(step.port, step.serial);
        if (step.what == Step::Go) rule.gone(step.port);
        if (step.what == Step::End) {
            const std::optional<std::string> again = rule.ended(step.port, step.serial);
            started = again.has_value();
            if (again) {
                EXPECT_EQ(*again, step.on) << title << ", step " << i;
            }
        }
        EXPECT_EQ(started, step.starts) << title << ", step " << i;
    }
}

TEST(ReplugRule, EachDeviceOncePerPluggingIn) {
    using S = Step;
    play("updated, seen again without a replug, then replugged",
         {{S::Appear, "ttyACM0", "1024", true},
          {S::End, "ttyACM0", "1024", false},
          {S::Appear, "ttyACM0", "1024", false},
          {S::Go, "ttyACM0", "", false},
          {S::Appear, "ttyACM0", "1024", true}});
    play("a failed one waits for a replug as well, also on another port",
         {{S::Appear, "ttyACM0", "7", true},
          {S::End, "ttyACM0", "7", false},
          {S::Go, "ttyACM0", "", false},
          {S::Appear, "ttyACM3", "7", true}});
    play("the same serial number on another port, not unplugged: the same device",
         {{S::Appear, "ttyACM0", "0042", true}, {S::Appear, "ttyACM1", "42", false}});
    play("known by its port when the serial number is missing or no number",
         {{S::Appear, "ttyACM0", "", true},
          {S::End, "ttyACM0", "", false},
          {S::Appear, "ttyACM1", "", true},
          {S::Appear, "ttyACM2", "A5XK", true},
          {S::Go, "ttyACM0", "", false},
          {S::Appear, "ttyACM0", "", true}});
    play("pulled out while it ran and back before it ended: again once it ends, where it is now",
         {{S::Appear, "ttyACM0", "5", true},
          {S::Go, "ttyACM0", "", false},
          {S::Appear, "ttyACM4", "5", false},
          {S::End, "ttyACM0", "5", true, "ttyACM4"},
          {S::End, "ttyACM4", "5", false}});
    play("pulled out while it ran and still away: updated when it comes back",
         {{S::Appear, "ttyACM0", "5", true},
          {S::Go, "ttyACM0", "", false},
          {S::End, "ttyACM0", "5", false},
          {S::Appear, "ttyACM1", "5", true}});
    play("another device on the port, its going missed: the first counts as gone",
         {{S::Appear, "ttyACM0", "1", true},
          {S::End, "ttyACM0", "1", false},
          {S::Appear, "ttyACM0", "2", true},
          {S::Appear, "ttyACM0", "1", true}});
}

TEST(ReplugRule, SerialNumberShownAsThePortListShowsIt) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {{"01024", "1024"}, {"+7", "7"}, {"", ""}, {"A5XK", ""}, {"99999999999", ""}};
    for (const auto& c : cases) EXPECT_EQ(ReplugRule::shown_serial(c.given), c.shown) << c.given;
}

}  // namespace
