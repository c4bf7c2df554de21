// Each device once per plugging in: sequences of arrivals, departures and
// ends of updates, and what the watch does at each step.
#include "devices/replug_rule.h"

#include <gtest/gtest.h>

namespace {

using Kind = ReplugVerdict::Kind;

// One row type serves all five actions, so the later fields count only for some of them. A row cut
// short expects Kind::Start from an Appear and no restart from an End. Since the fields are
// positional, an End that names a restart port must fill in Kind::Start first, though the verdict
// is not looked at there, and a skipped Appear passes "" to reach where.
struct Step {
    enum { Appear, Present, Start, Go, End } what;
    const char* port;
    const char* serial;
    Kind verdict = Kind::Start;  // Appear: what the rule says
    const char* again = "";      // End: the port its update starts again on, "" none
    const char* where = "";      // Appear, skipped: the port it was updated on
};

// Each call begins with a fresh ReplugRule, so state carries from step to step but never between
// sequences. A mismatch does not stop the run; later steps build on the same rule, so read the
// first failing step first.
void play(const char* title, const std::vector<Step>& steps) {
    ReplugRule rule;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.what == Step::Appear) {
            const ReplugVerdict verdict = rule.appeared(step.port, step.serial);
            EXPECT_EQ(verdict.kind, step.verdict) << title << ", step " << i;
            // The port is compared only for a skipped verdict. What it holds with the other kinds
            // is not pinned down here.
            if (verdict.skipped()) {
                EXPECT_EQ(verdict.port, step.where) << title << ", step " << i;
            }
        }
        if (step.what == Step::Present) rule.present(step.port, step.serial);
        if (step.what == Step::Start) rule.started(step.port, step.serial);
        // A departure is known by its port alone, so the serial number in a Go row is left empty
        // and not passed on.
        if (step.what == Step::Go) rule.gone(step.port);
        if (step.what == Step::End) {
            // No restart and "" compare equal here, which lets the default again stand for
            // "nothing to start".
            EXPECT_EQ(rule.ended(step.port, step.serial).value_or(""), step.again) << title << ", step " << i;
        }
    }
}

TEST(ReplugRule, EachDeviceOncePerPluggingIn) {
    using S = Step;
    play("updated, seen again without a replug, then replugged",
         {{S::Appear, "ttyACM0", "1024"},
          {S::End, "ttyACM0", "1024"},
          {S::Appear, "ttyACM0", "1024", Kind::Known},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM0", "1024"}});
    // The rule is not told how an update ended: ended() takes only the port and serial number. A
    // failed update is therefore the same sequence as a successful one.
    play("a failed one waits for a replug as well, also on another port",
         {{S::Appear, "ttyACM0", "7"},
          {S::End, "ttyACM0", "7"},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM3", "7"}});
    // "0042" and "42" count as one number. The verdict names ttyACM0, where the update ran, not
    // the port just seen. Going from ttyACM2, where the device was merely skipped, is enough to
    // make it new on ttyACM3, although ttyACM0 never reports a departure.
    play("the same serial number on another port, not unplugged: skipped, and said where",
         {{S::Appear, "ttyACM0", "0042"},
          {S::Appear, "ttyACM1", "42", Kind::Updating, "", "ttyACM0"},
          {S::End, "ttyACM0", "42"},
          {S::Appear, "ttyACM2", "42", Kind::Updated, "", "ttyACM0"},
          {S::Go, "ttyACM2", ""},
          {S::Appear, "ttyACM3", "42"}});
    // Two devices without a serial number must not be taken for each other: the one on ttyACM1
    // starts although ttyACM0 has just been updated. For these, only the going of their own port
    // allows another update.
    play("known by its port when the serial number is missing or no number",
         {{S::Appear, "ttyACM0", ""},
          {S::End, "ttyACM0", ""},
          {S::Appear, "ttyACM1", ""},
          {S::Appear, "ttyACM2", "A5XK"},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM0", ""}});
    // The End names ttyACM0, where the run began, and gets back ttyACM4, where the device is now.
    // No Start step comes before the second End: the port handed back already stands for the next
    // run, which then asks for no further one.
    play("pulled out while it ran and back before it ended: again once it ends, where it is now",
         {{S::Appear, "ttyACM0", "5"},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM4", "5", Kind::AfterRun},
          {S::End, "ttyACM0", "5", Kind::Start, "ttyACM4"},
          {S::End, "ttyACM4", "5"}});
    play("pulled out while it ran and back on the same port: again there",
         {{S::Appear, "ttyACM0", "5"},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM0", "5", Kind::AfterRun},
          {S::End, "ttyACM0", "5", Kind::Start, "ttyACM0"}});
    // With the device away there is no port to hand back, so ended() gives none, and the later
    // arrival is a plain Start rather than Known.
    play("pulled out while it ran and still away: updated when it comes back",
         {{S::Appear, "ttyACM0", "5"},
          {S::Go, "ttyACM0", ""},
          {S::End, "ttyACM0", "5"},
          {S::Appear, "ttyACM1", "5"}});
    // Number 2 appearing on ttyACM0 proves that number 1 left. If the old entry stayed, the last
    // step would give Known and the returning device would be passed over.
    play("another device on the port, its going missed: the first counts as gone",
         {{S::Appear, "ttyACM0", "1"},
          {S::End, "ttyACM0", "1"},
          {S::Appear, "ttyACM0", "2"},
          {S::Appear, "ttyACM0", "1"}});
    // The several-devices window: devices listed with the watch off are
    // not taken; one updated by "Начать" counts as updated.
    play("there before the watch: not taken until it comes again",
         {{S::Present, "ttyACM0", "9"},
          {S::Appear, "ttyACM0", "9", Kind::Known},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM0", "9"}});
    // The going of ttyACM1 concerns the skipped arrival there. The run on ttyACM0 is still open
    // afterwards, so the return to that port gives AfterRun, not a second Start beside it.
    play("updated by hand: not again until replugged, and again after a replug while it ran",
         {{S::Start, "ttyACM0", "9"},
          {S::Appear, "ttyACM1", "9", Kind::Updating, "", "ttyACM0"},
          {S::Go, "ttyACM1", ""},
          {S::Go, "ttyACM0", ""},
          {S::Appear, "ttyACM0", "9", Kind::AfterRun},
          {S::End, "ttyACM0", "9", Kind::Start, "ttyACM0"}});
}

TEST(ReplugRule, SkippedDevicesAreToldWhy) {
    EXPECT_EQ(skipped_text({Kind::Updated, "ttyACM0"}),
              "Устройство с этим серийным номером уже обновлялось в этом запуске (ttyACM0): снова — только после "
              "того, как его отключат и подключат.");
    EXPECT_EQ(skipped_text({Kind::Updating, "COM7"}),
              "Устройство с этим серийным номером сейчас обновляется (COM7): два устройства с одним номером "
              "обновляются по одному.");
    // These three kinds must give an empty text, since none of them is a device refused because of
    // its serial number.
    for (const Kind silent : {Kind::Start, Kind::Known, Kind::AfterRun}) EXPECT_EQ(skipped_text({silent, ""}), "");
}

TEST(ReplugRule, SerialNumberShownAsThePortListShowsIt) {
    // Leading zeros and a plus sign are dropped, as in "01024" to "1024". Letters, or a value too
    // large for 32 bits such as 99999999999, give an empty text.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {{"01024", "1024"}, {"+7", "7"}, {"", ""}, {"A5XK", ""}, {"99999999999", ""}};
    for (const auto& c : cases) EXPECT_EQ(ReplugRule::shown_serial(c.given), c.shown) << c.given;
}

}  // namespace
