/*
 * Checks how a scope turns blocks of audio samples into a picture and paints it into a pixmap. A
 * test writes a block through Rig, which also raises the sequence number and sets the tick time.
 * Scope::update then decides from sequence, time and content whether to take a new picture, and
 * Scope::draw paints whatever the last accepted update left in view(). So the order is arrive,
 * update, draw; a draw before the first accepted update has nothing to show. The drawing tests
 * read single pixels back, starting from a fully transparent pixmap, so a non-zero alpha means
 * something was painted there.
 */
#include "tamrix_ui/scope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base_testing/alloc_probe.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace draw = velloquine_core::draw;
using tamrix_ui::scope::first_rising_cross;
using tamrix_ui::scope::Scope;
using tamrix_ui::scope::Settings;

// The tests below rely on this being 4096: the newest sample sits at index 4095, and 1024 points
// at stride 4 just fit.
constexpr std::size_t BLOCK = velloquine::editor::live::SCOPE_BLOCK;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// A rising crossing is reported as the index of the first value above 0 whose predecessor is 0 or
// less. In {-1, 0, 1} the step from -1 to 0 does not count, because 0 is not above 0, so the
// answer is 2.
TEST(FirstRisingCross, FirstCrossingWithinTheLimit) {
    struct Case {
        std::vector<float> values;
        std::size_t limit;
        std::optional<std::size_t> expected;
    };
    // The limit is inclusive: in {1, -1, -1, 1} the crossing at index 3 is found with limit 3 but
    // not with limit 2. A limit larger than the list is allowed. A NaN compares false with
    // everything, so neither pair that contains it can be a crossing; {NaN, 1, 0, 1} therefore
    // skips index 1 and reports 3.
    const Case cases[] = {
        {{-1, 0, 1}, 5, 2},
        {{1, 2, 3}, 5, std::nullopt},
        {{0, 1}, 1, 1},
        {{0, 1}, 0, std::nullopt},          // nothing searched
        {{1, -1, -1, 1}, 2, std::nullopt},  // the crossing lies past the limit
        {{1, -1, -1, 1}, 3, 3},
        {{-1, 1, -1, 1}, 9, 1},  // the first, not the last
        {{-1, NAN_F, 1}, 5, std::nullopt},
        {{NAN_F, 1, 0, 1}, 5, 3},
        {{}, 5, std::nullopt},
        {{-1}, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_rising_cross(c.values, c.limit), c.expected)
            << ::testing::PrintToString(c.values) << " limit " << c.limit;
    }
}

// A test product's editor state with a scope block the test writes, as the view's tick would.
struct Rig {
    // Must stay declared before `state`: members are initialised in declaration order, and the
    // reference below is bound to something inside the product.
    velloquine_testing::Product product;
    velloquine::editor::EditorState& state = product.state();

    // A new block arrives (the sequence grows) and the view ticks at `now` ms.
    void arrive(const std::function<float(std::size_t)>& sample, double now) {
        for (std::size_t k = 0; k < BLOCK; ++k) (*state.live.scope_block)[k] = sample(k);
        // Scope::update tells blocks apart by this number. Without the increment the samples just
        // written would count as the block already taken, and update would return false.
        ++state.live.scope_sequence;
        state.tick_time = now;
    }
    // Moves the clock without a new block, which lets a test show that a block held back earlier
    // is taken later.
    void tick(double now) { state.tick_time = now; }
};

// Exactly 0 never rises above 0, so this signal has no crossing and gives the shortest picture,
// 288 points with the default settings.
float silence(std::size_t) { return 0.0f; }
// A sine of a period of 200 block samples, 0.8 high, its phase moved by `shift` samples.
std::function<float(std::size_t)> sine(double shift = 0.0) {
    // `shift` is captured by value because the returned function outlives this call. With every
    // fourth sample taken, one period is 50 picture points, well inside the 96 samples searched
    // for a crossing.
    return [shift](std::size_t k) {
        return static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * (static_cast<double>(k) + shift) / 200.0));
    };
}

TEST(ScopeUpdate, TakesEveryFourthOfTheNewestSamplesFromTheCrossing) {
    Rig rig;
    Scope scope;
    // A ramp through 0 at block index 2800: the samples taken are block[2563 + 4i], so the
    // first rising crossing is sample 60 (block[2803]).
    rig.arrive([](std::size_t k) { return static_cast<float>(k) - 2800.0f; }, 0.0);
    // Sample 59 is block[2799] = -1 and sample 60 is block[2803] = 3, so the view starts with 3
    // and goes on in steps of 4. The last one is block[4095] = 1295, and 384 - 60 = 324 points
    // remain.
    EXPECT_TRUE(scope.update(rig.state));
    ASSERT_EQ(scope.view().size(), 384u - 60u);
    EXPECT_EQ(scope.view().front(), 3.0f);
    EXPECT_EQ(scope.view()[1], 7.0f);
    EXPECT_EQ(scope.view().back(), 1295.0f) << "the newest sample last";

    // No crossing in the first quarter: the picture starts at sample 96.
    rig.arrive(silence, 40.0);
    // The search covers 384 / 4 = 96 samples. When it finds nothing the picture starts at that
    // limit, leaving 384 - 96 = 288 points. The 40 ms step keeps the minimum interval from being
    // the reason for any result here.
    EXPECT_TRUE(scope.update(rig.state));
    EXPECT_EQ(scope.view(), std::vector<float>(288, 0.0f));
    EXPECT_FALSE(scope.update(rig.state)) << "the same sequence";
    rig.arrive(silence, 80.0);
    EXPECT_FALSE(scope.update(rig.state)) << "a new block with the same picture";
}

TEST(ScopeUpdate, AcceptsAPictureAtMostOnceEveryThirtyMilliseconds) {
    Rig rig;
    Scope scope;
    rig.arrive(sine(), 100.0);
    EXPECT_TRUE(scope.update(rig.state));
    const std::vector<float> first = scope.view();

    // Unshifted, the samples fall on phases 3, 7, 11 and so on of the period; a shift of 37 moves
    // them to multiples of 4. Lining the picture up at its crossing therefore cannot make the two
    // pictures equal, which the EXPECT_NE below depends on.
    rig.arrive(sine(37.0), 120.0);  // 20 ms after the last picture
    EXPECT_FALSE(scope.update(rig.state));
    // 129.9 - 100 is just short of 30 ms and still refused, while exactly 30 ms at the next tick
    // is enough. The refused calls must not mark the block as taken, or it would be lost.
    rig.tick(129.9);
    EXPECT_FALSE(scope.update(rig.state));
    EXPECT_EQ(scope.view(), first);
    rig.tick(130.0);  // the first tick 30 ms after the picture takes the waiting block
    EXPECT_TRUE(scope.update(rig.state));
    EXPECT_NE(scope.view(), first);
    rig.tick(200.0);
    EXPECT_FALSE(scope.update(rig.state)) << "nothing new since";

    Settings every_block;
    every_block.min_interval = 0.0;
    // A fresh Scope keeps its own record of what it has taken, so it accepts the block that
    // `scope` has already consumed. With an interval of 0, the next block 1 ms later is accepted
    // too.
    Scope eager(every_block);
    EXPECT_TRUE(eager.update(rig.state));
    rig.arrive(sine(80.0), 201.0);
    EXPECT_TRUE(eager.update(rig.state));
}

TEST(ScopeUpdate, SamplesTheBlockOnlyWhenThePointsFitInIt) {
    Rig rig;
    rig.arrive(sine(), 0.0);
    struct Case {
        std::size_t points, stride;
        bool shows;
    };
    // With 1025 points at stride 4 the oldest sample would lie 1024 * 4 = 4096 places before index
    // 4095, one before the block's start. Stride 0 is accepted and still yields 10 points. For the
    // last row points times stride does not fit in std::size_t, and the settings must be refused
    // all the same.
    const Case cases[] = {{1024, 4, true},
                          {1025, 4, false},
                          {4096, 1, true},
                          {10, 0, true},
                          {std::numeric_limits<std::size_t>::max(), 2, false}};
    for (const Case& c : cases) {
        Settings settings;
        settings.points = c.points;
        settings.stride = c.stride;
        // No search and a start at sample 0, so the view keeps the full number of points and its
        // size can be compared with c.points.
        settings.trigger = 0.0f;
        Scope scope(settings);
        EXPECT_EQ(scope.update(rig.state), c.shows) << c.points << " x " << c.stride;
        EXPECT_EQ(scope.view().size(), c.shows ? c.points : 0u);
    }
    // A trigger of 4 asks for 4 * 384 = 1536 samples to be searched out of 384. Silence has no
    // crossing, so the start would fall on that limit, past the end, and update refuses.
    Settings past_the_end;
    past_the_end.trigger = 4.0f;  // a crossing searched beyond the samples: nothing shown
    Scope scope(past_the_end);
    rig.arrive(silence, 0.0);
    EXPECT_FALSE(scope.update(rig.state));
    EXPECT_TRUE(scope.view().empty());
}

draw::Pixmap transparent(std::uint32_t w, std::uint32_t h) {
    auto p = draw::Pixmap::make(w, h);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // do not compile in a function that returns one.
    EXPECT_TRUE(p);
    return std::move(*p);
}

TEST(ScopeDraw, SilenceIsAFlatTraceOnTheZeroLine) {
    Rig rig;
    Scope scope;
    rig.arrive(silence, 0.0);
    ASSERT_TRUE(scope.update(rig.state));
    auto pixmap = transparent(176, 70);
    scope.draw(pixmap.view(), {0, 0, 176, 70}, draw::Transform::identity(), {});
    // The zero line and the trace both sit on the border of rows 34 and 35.
    for (std::uint32_t x = 10; x < 166; ++x) {
        ASSERT_GT(pixmap.pixel(x, 34).a, 200) << x;
        ASSERT_EQ(pixmap.pixel(x, 34), pixmap.pixel(x, 35)) << x;
        ASSERT_EQ(pixmap.pixel(x, 33), pixmap.pixel(x, 36)) << x;
        ASSERT_EQ(pixmap.pixel(x, 31), pixmap.pixel(88, 31)) << x;
    }
    EXPECT_GT(pixmap.pixel(88, 31).a, 0) << "glow";
    EXPECT_EQ(pixmap.pixel(88, 25).a, 0);
}

TEST(ScopeDraw, PictureSpansTheRectangleInsideAOneUnitMargin) {
    Rig rig;
    Settings settings;
    // Glow and zero line would both touch pixels outside the line's own span, so they are switched
    // off to let the touched columns measure the line alone.
    settings.style.glow = std::nullopt;
    settings.zero_line = std::nullopt;
    struct Case {
        float scale, tx, ty;
        std::uint32_t first_column, last_column;
    };
    // The rectangle (10, 10, 100, 40): the line runs from logical x 11 to 109.
    const Case cases[] = {{1.0f, 0.0f, 0.0f, 11, 108}, {2.0f, 0.0f, 0.0f, 22, 217}, {1.5f, 7.0f, 4.0f, 23, 170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The two signals give pictures of different length, 288 points for silence and 374 for
        // the sine, and both must be stretched over the same width.
        for (const std::function<float(std::size_t)>& signal : {std::function<float(std::size_t)>(silence), sine()}) {
            Scope scope(settings);
            rig.arrive(signal, 0.0);
            ASSERT_TRUE(scope.update(rig.state));
            auto pixmap = transparent(240, 120);
            const draw::Transform transform{c.scale, 0.0f, 0.0f, c.scale, c.tx, c.ty};
            scope.draw(pixmap.view(), {10, 10, 100, 40}, transform, {});
            std::vector<std::uint32_t> touched;
            for (std::uint32_t x = 0; x < 240; ++x) {
                for (std::uint32_t y = 0; y < 120; ++y) {
                    if (pixmap.pixel(x, y).a > 0) {
                        touched.push_back(x);
                        // One entry per column keeps `touched` strictly increasing, which is why
                        // its size alone can prove that no column is missing between first and
                        // last.
                        break;
                    }
                }
            }
            ASSERT_FALSE(touched.empty());
            EXPECT_EQ(touched.front(), c.first_column);
            EXPECT_EQ(touched.back(), c.last_column);
            EXPECT_EQ(touched.size(), c.last_column - c.first_column + 1) << "no gap";
        }
    }
}

TEST(ScopeDraw, OddSamplesRangesAndRectangles) {
    // Which rows a drawing may touch, besides the zero line, and whether it must.
    enum class Expect { Trace, ZeroLineOnly, Anything };
    struct Case {
        const char* name;
        std::function<float(std::size_t)> signal;
        float range;
        velloquine_core::geom::Rect rect;
        Expect expect;
    };
    // The stride 4 and the 7 here share no factor, so one in seven of the samples taken is NaN,
    // not none or all of them.
    const auto with_nans = [](std::size_t k) { return k % 7 == 3 ? NAN_F : sine()(k); };
    // A rectangle 1.9 high has 1.9 - 2 = -0.1 left inside the one-unit margins, so no trace fits.
    // A rectangle at x = 3 and 0.5 wide would run its trace from 4 back to 2.5.
    const Case cases[] = {
        {"a sine", sine(), 1.0f, {0, 0, 176, 70}, Expect::Trace},
        {"NaN samples dropped", with_nans, 1.0f, {0, 0, 176, 70}, Expect::Trace},
        {"range 0", sine(), 0.0f, {0, 0, 176, 70}, Expect::ZeroLineOnly},
        {"a rectangle 1 unit high", sine(), 1.0f, {0, 30, 176, 1}, Expect::ZeroLineOnly},
        {"a rectangle 1.9 units high", sine(), 1.0f, {0, 30, 176, 1.9f}, Expect::ZeroLineOnly},
        {"x decreasing in a rectangle under 2 wide", sine(), 1.0f, {3, 0, 0.5f, 70}, Expect::Anything},
        {"a rectangle hanging off the pixmap", sine(), 1.0f, {-40, 30, 176, 70}, Expect::Anything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Settings settings;
        settings.range = c.range;
        Scope scope(settings);
        rig.arrive(c.signal, 0.0);
        scope.update(rig.state);
        ASSERT_FALSE(scope.view().empty());

        auto pixmap = transparent(176, 70);
        ASSERT_NO_THROW(scope.draw(pixmap.view(), c.rect, draw::Transform::identity(), {}));
        const auto clip = c.rect.to_physical(1.0f);
        // Top edge of the one-unit zero line. For the 70 high rectangle it is 34.5, so the line
        // covers 34.5 to 35.5 and may touch rows 34 and 35; rows up to 33 and from 36 on count as
        // beside it.
        const float zero = c.rect.y + c.rect.h / 2.0f - 0.5f;
        bool beside_zero_line = false;
        for (std::uint32_t y = 0; y < 70; ++y) {
            for (std::uint32_t x = 0; x < 176; ++x) {
                if (pixmap.pixel(x, y).a == 0) continue;
                // Compared in 64-bit signed arithmetic because the clip may start at a negative x,
                // as it does for the rectangle at -40.
                ASSERT_TRUE(static_cast<std::int64_t>(x) >= clip.x && x < clip.x + static_cast<std::int64_t>(clip.w) &&
                            static_cast<std::int64_t>(y) >= clip.y && y < clip.y + static_cast<std::int64_t>(clip.h))
                    << x << ", " << y;
                if (static_cast<float>(y) + 1.0f <= std::floor(zero) || static_cast<float>(y) >= zero + 1.0f) {
                    beside_zero_line = true;
                }
            }
        }
        if (c.expect != Expect::Anything) {
            EXPECT_EQ(beside_zero_line, c.expect == Expect::Trace);
            EXPECT_GT(pixmap.pixel(88, base::numeric::to_u32(zero + 0.5f)).a, 0) << "the zero line";
        }
    }
}

TEST(ScopeDraw, ANegativeOrNaNRangeStopsOnlyWithSomethingToShow) {
    struct Case {
        float range;
        const char* message;
    };
    // The samples are clamped between -range and range, so a range of -1 arrives as min = 1 and
    // max = -1, and the error quotes those two numbers.
    const Case cases[] = {{-1.0f, "min > max, or either was NaN. min = 1, max = -1"},
                          {-0.25f, "min > max, or either was NaN. min = 0.25, max = -0.25"},
                          {NAN_F, "min > max, or either was NaN. min = NaN, max = NaN"}};
    for (const Case& c : cases) {
        Settings settings;
        settings.range = c.range;
        Scope scope(settings);
        auto pixmap = transparent(176, 70);
        // With an empty view the range is not looked at, so a bad range goes unnoticed until the
        // first picture is there.
        EXPECT_NO_THROW(scope.draw(pixmap.view(), {0, 0, 176, 70}, draw::Transform::identity(), {}))
            << "nothing to show yet";
        Rig rig;
        rig.arrive(sine(), 0.0);
        ASSERT_TRUE(scope.update(rig.state));
        try {
            scope.draw(pixmap.view(), {0, 0, 176, 70}, draw::Transform::identity(), {});
            ADD_FAILURE() << "no stop for range " << c.range;
        } catch (const base::error::ProgramError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ScopeDraw, RedrawAllocatesNothing) {
    Rig rig;
    Scope scope;
    rig.arrive(sine(), 0.0);
    ASSERT_TRUE(scope.update(rig.state));
    auto pixmap = transparent(352, 140);
    const draw::Transform zoom2 = draw::Transform::scale(2.0f, 2.0f);
    // This first draw fills the trace's tables and grows its lists. The measured draw keeps the
    // same zoom, so nothing needs to be remade.
    scope.draw(pixmap.view(), {0, 0, 176, 70}, zoom2, {});
    rig.arrive(silence, 40.0);  // the shortest picture: the trace's lists need not grow
    // Started after `arrive`, so that building the std::function argument is not counted against
    // the scope.
    base_testing::AllocProbe probe;
    ASSERT_TRUE(scope.update(rig.state));
    scope.draw(pixmap.view(), {0, 0, 176, 70}, zoom2, {});
    EXPECT_EQ(probe.count(), 0u);
}

}  // namespace
