#include "velloquine_replay/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

#include "velloquine_core_testing/demo_layout.hpp"
#include "velloquine_replay/bind.hpp"

namespace {

using velloquine_core_testing::demo_faceplate;
using velloquine_core_testing::demo_layout;
using velloquine_replay::bind::Session;
using velloquine_replay::bind::StepReport;
using velloquine_replay::render::Renderer;

// A knob drag, a radio key, a tab, a stepped knob's wheel, a fader jump and a toggle
// lighting a tab's lamp: every sort of change the bound replay damages.
constexpr const char* SCRIPT = R"(0 move 46 80
10 press primary 46 80
20 move 46 70
30 move 46 50
40 release primary 46 50
100 move 233 282
110 press primary 233 282
120 release primary 233 282
200 move 542 449
210 press primary 542 449
220 release primary 542 449
300 move 816 90
310 scroll 816 90 0 1
400 move 39 405
410 press primary 39 405
420 release primary 39 405
500 move 722 492
510 press primary 722 492
520 release primary 722 492
600 move 870 357
610 press primary 870 357
620 release primary 870 357
700 leave
)";

std::unique_ptr<Renderer> renderer(float scale) {
    auto made = Renderer::make(demo_layout(), demo_faceplate(), scale);
    EXPECT_TRUE(made);
    return std::move(made).value();
}

TEST(Render, EveryDamageOnlyFrameEqualsAWholeFrameOfTheSameState) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        const auto damage_only = renderer(scale);
        std::size_t differing_steps = 0;
        std::vector<std::uint8_t> before;
        const auto hook = [&](const Session& session, const StepReport& report) {
            if (report.step == 0) {
                damage_only->first(session);
            } else {
                damage_only->step(session, report);
            }
            const auto bytes = damage_only->frame().bytes();
            if (!before.empty() && !std::equal(bytes.begin(), bytes.end(), before.begin())) ++differing_steps;
            before.assign(bytes.begin(), bytes.end());

            const auto whole = renderer(scale);
            whole->first(session);
            const auto expected = whole->frame().bytes();
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()))
                << "step " << report.step;
            return base::result::ok();
        };
        const auto script = velloquine_replay::script::parse(SCRIPT, demo_layout());
        ASSERT_TRUE(script) << script.message();
        std::ostringstream transcript;
        const auto ran = velloquine_replay::bind::run(script.value(), demo_layout(), transcript, hook);
        ASSERT_TRUE(ran) << ran.message();
        // At least the eight value and page changes show (two drag moves, the radio key, the
        // tab, the wheel, the fader jump, the toggle and its lamp, the osc tab).
        EXPECT_GE(differing_steps, 8u);
    }
}

TEST(Render, RefusesScalesOutsideTheRange) {
    for (const float scale : {0.0f, -1.0f, 16.5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(Renderer::make(demo_layout(), demo_faceplate(), scale)) << scale;
    }
}

}  // namespace
