/*
 * Checks how parameter rows are presented to a CLAP host: flags, the info record, text in both
 * directions and the current value. The tests of flags, info and text call functions on a
 * ParamSpec alone. The last two use EditorSide, which joins the editor's shared state to a real
 * bridge, so a value published at the engine end has to be pumped across before the model shows
 * it. Borrows held by a test decide whether that pump can run.
 */
#include "velloquine_clap/param_view.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "velloquine_bridge/link.hpp"

namespace velloquine_clap::param_view {
namespace {

namespace abi = clap_glue::abi;

// The position of a label is its value: "Square" reads as 1.0 and "Sine" as 2.0.
const std::array<std::string_view, 3> SHAPES{"Saw", "Square", "Sine"};

// Gives all its rows the same id, 12. A test that looks at the id has to set its own afterwards.
ParamSpec continuous(std::string_view name, float min, float max, float def, std::uint8_t decimals,
                     std::string_view unit) {
    ParamSpec s;
    s.name = name;
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.decimals = decimals;
    s.unit = unit;
    s.id = 12;
    return s;
}

// The flags are a sum of two choices. An automatable row has 0x20 and one that is not has 0x04 in
// its place; stepped and toggle rows add 0x10001. So an automatable toggle gives 0x10021 and a
// hidden one 0x10005.
TEST(ParamViewTest, FlagsFollowKindAndAutomation) {
    ParamSpec hidden_toggle = ParamSpec::toggle("Sync", 0.0f, 3);
    hidden_toggle.automatable = false;
    ParamSpec hidden_level = continuous("Level", 0, 1, 0, 2, "");
    hidden_level.automatable = false;
    const struct {
        ParamSpec spec;
        std::uint32_t flags;
    } cases[] = {
        {continuous("Cutoff", 20, 20000, 1000, 0, "Hz"), 0x20},
        {hidden_level, 0x04},
        {ParamSpec::stepped("Shape", SHAPES, 0.0f, 4), 0x10021},
        {ParamSpec::toggle("Sync", 0.0f, 3), 0x10021},
        {hidden_toggle, 0x10005},
    };
    for (const auto& c : cases) EXPECT_EQ(param_flags(c.spec), c.flags) << c.spec.name;
}

TEST(ParamViewTest, InfoCarriesIdNameAndWidenedRange) {
    abi::ParamInfo info;
    std::memset(&info, 0x5A, sizeof info);  // garbage the host may hand over
    ParamSpec s = continuous("Attack", 0.001f, 10.0f, 0.1f, 3, "s");
    s.id = 77;
    fill_info(s, info);
    EXPECT_EQ(info.id, 77u);
    EXPECT_EQ(info.flags, 0x20u);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_STREQ(info.name, "Attack");
    EXPECT_STREQ(info.module, "");
    // Compared with the widened float because 0.001f, seen as a double, is not the double 0.001.
    // The maximum of 10 is exact in both types and needs no cast.
    EXPECT_EQ(info.min_value, static_cast<double>(0.001f));
    EXPECT_EQ(info.max_value, 10.0);
    EXPECT_EQ(info.default_value, static_cast<double>(0.1f));

    const std::string long_name(300, 'n');
    s.name = long_name;
    fill_info(s, info);
    // The string is read back up to its NUL, so this also proves that the cut name is terminated:
    // 300 characters become 255 with the NUL after them.
    EXPECT_EQ(std::string(info.name), std::string(255, 'n'));
}

// Returns "(refused)" when the conversion reports failure. On success the text is read up to its
// NUL, so value_to_text must have written one within the capacity.
std::string to_text(const ParamSpec& s, double v, std::size_t capacity) {
    std::vector<char> buf(capacity + 1, '#');  // one guard byte past the capacity
    if (!value_to_text(s, v, std::span<char>(buf.data(), capacity))) return "(refused)";
    EXPECT_EQ(buf[capacity], '#') << "wrote past the capacity";
    return buf.data();
}

// The capacity includes the NUL. "2.500 s" is 7 bytes and needs 8; at 7 there is room for 6, which
// leaves "2.500 ". For the angle, "90.0 " takes 5 of the 6 usable bytes and the two-byte degree
// sign no longer fits. A capacity of 1 still succeeds with an empty string, while 0 has no room
// for the NUL and is refused.
TEST(ParamViewTest, ValueToTextFitsTheBufferAtACharacterBoundary) {
    const ParamSpec secs = continuous("Attack", 0, 10, 0, 3, "s");
    const ParamSpec angle = continuous("Phase", 0, 360, 0, 1, "\xC2\xB0");  // "°", two bytes
    struct Case {
        const ParamSpec* spec;
        double value;
        std::size_t capacity;
        const char* expected;
    };
    const Case cases[] = {
        {&secs, 2.5, 64, "2.500 s"},
        {&secs, 2.5, 8, "2.500 s"},  // exactly fits with its NUL
        {&secs, 2.5, 7, "2.500 "},
        {&secs, 2.5, 1, ""},
        {&secs, 2.5, 0, "(refused)"},
        {&angle, 90.0, 16, "90.0 \xC2\xB0"},
        {&angle, 90.0, 7, "90.0 "},  // the degree sign does not fit whole: left out, not halved
        // Beyond f32: narrowed to the infinity of its sign, never an out-of-range conversion.
        {&secs, 1e300, 64, "inf s"},
        {&secs, -1e300, 64, "-inf s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_text(*c.spec, c.value, c.capacity), c.expected) << c.value << " in " << c.capacity;
    }
}

// The unit is optional, a number beyond the range is clamped (99 becomes 10) and labels match
// whatever their case. Invalid UTF-8 refuses the whole text, even where the part before it would
// read as a value.
TEST(ParamViewTest, TextToValueReadsTheSpecsOwnFormat) {
    const ParamSpec secs = continuous("Attack", 0, 10, 0, 3, "s");
    const ParamSpec shape = ParamSpec::stepped("Shape", SHAPES, 0.0f, 4);
    struct Case {
        const ParamSpec* spec;
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {&secs, "2.5 s", 2.5},
        {&secs, "2.5", 2.5},
        {&secs, "99", 10.0},
        {&secs, "soon", std::nullopt},
        {&secs, "", std::nullopt},
        {&shape, "square", 1.0},
        {&shape, "SINE", 2.0},
        {&shape, "Sine\xFF", std::nullopt},     // not UTF-8
        {&secs, "2.5 \xC0\xAF", std::nullopt},  // an overlong form
    };
    for (const Case& c : cases) EXPECT_EQ(text_to_value(*c.spec, c.text), c.expected) << c.text;

    // What the host types comes back in the parameter's own format.
    const auto v = text_to_value(secs, "2.5 s");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_text(secs, *v, 64), "2.500 s");
}

// The editor side over a real bridge: no controls, three parameters.
struct EditorSide {
    // All three rows share id 12, so the tests below address parameters by position, not by id.
    std::array<ParamSpec, 3> table{continuous("A", 0, 10, 1, 1, ""), continuous("B", 0, 10, 2, 1, ""),
                                   continuous("C", 0, 10, 3, 1, "")};
    std::array<float, 3> defaults{1.0f, 2.0f, 3.0f};
    // Must come before state, whose initialiser moves the ui end out of it. Members are
    // initialised in declaration order; afterwards the tests use the engine end alone.
    velloquine_bridge::link::Bridge bridge =
        velloquine_bridge::link::bridge_with_frame(defaults, velloquine_bridge::native::RING_CAPACITY, 0);
    velloquine_core::layout::Layout layout{};
    velloquine::editor::SharedState state{std::in_place, layout, std::span<const ParamSpec>(table),
                                          std::vector<std::unique_ptr<velloquine_model::binding::Binding>>{},
                                          std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui))};
};

// No explicit pump appears here: current_value has to do it before reading, or the second call
// would still answer the default of 2.
TEST(CurrentValueTest, ReadsTheModelAfterPumpingTheHostsValuesIn) {
    EditorSide side;
    EXPECT_EQ(current_value(side.state, 1), 2.0);
    side.bridge.engine.publish_host(1, 6.0f);  // host automation seen on the audio side
    EXPECT_EQ(current_value(side.state, 1), 6.0);
}

// Pumping changes the model and so needs exclusive use of the state. Under a shared borrow the
// pump is skipped but reading still works and gives the old value; under an exclusive borrow even
// reading is impossible and the answer is empty.
TEST(CurrentValueTest, ABusyEditorStateIsNotPumpedAndExclusiveUseAnswersNothing) {
    EditorSide side;
    side.bridge.engine.publish_host(0, 7.0f);
    {
        const auto reading = side.state.try_borrow();  // e.g. the view drawing
        EXPECT_FALSE(pump_if_idle(side.state));
        EXPECT_EQ(current_value(side.state, 0), 1.0);  // the model's value, not yet pumped
    }
    {
        const auto changing = side.state.try_borrow_mut();  // e.g. a state load under way
        EXPECT_FALSE(pump_if_idle(side.state));
        EXPECT_EQ(current_value(side.state, 0), std::nullopt);
    }
    // Both borrows have ended with their scopes. The value published at the start was not lost by
    // the skipped pumps and arrives now.
    EXPECT_EQ(current_value(side.state, 0), 7.0);
}

}  // namespace
}  // namespace velloquine_clap::param_view
