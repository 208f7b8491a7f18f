/*
 * Checks that bindings turn control events into logged parameter edits or editor requests, and
 * turn model values back into what a control shows. The tests share a constant fixture of nine
 * parameters and fourteen controls, whose enum values serve as both index and id. A typical test
 * builds a binding, attaches it to a control, feeds it events through short-lived edits, then
 * compares the final value and the log written as letters. Attaching comes first because that is
 * where a binding checks its parameter and learns its option, geometry, step count or control id;
 * some tests leave it out to show what then stays inert. Synced knob tests use a second table of
 * three parameters.
 */
#include "velloquine_model/binding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "velloquine_model/model.hpp"

namespace {

using velloquine_core::geom::Rect;
using velloquine_core::gesture::ControlEvent;
using velloquine_core::input::Mods;
using velloquine_core::input::PointerButton;
using velloquine_core::input::Position;
using velloquine_core::layout::ControlId;
using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::Layout;
using velloquine_core::widget::ControlState;
using velloquine_model::model::Edit;
using velloquine_model::model::Model;
using velloquine_model::model::ORIGIN_EDITOR;
using velloquine_model::param::ParamCurve;
using velloquine_model::param::ParamSpec;
namespace b = velloquine_model::binding;
namespace ev = velloquine_core::gesture::event;

// NaN compares unequal even to itself, so it serves here as input and as a start value, not as an
// expected result.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// --- the fixture: a tiny parameter table and a layout with one control of each sort ----

constexpr std::array<std::string_view, 5> SHAPES{"Sine", "Tri", "Saw", "Square", "Noise"};
// Three labels match the three radio buttons of group "mode", which is what a radio binding
// demands. The two labels of PAIR below break that rule on purpose.
constexpr std::array<std::string_view, 3> MODES{"Poly", "Mono", "Legato"};
constexpr std::array<std::string_view, 2> PAIR{"Left", "Right"};
// Four labels, so a synced knob over this parameter needs exactly four lengths; the attach cases
// try none, three and four.
constexpr std::array<std::string_view, 4> DIVISIONS{"1/1", "1/2", "1/4", "1/8"};

// Each value is the index of its entry in TABLE and also its id, so the order here and there must
// stay the same. COUNT is 9, the first index past the table, and tests use it to provoke the
// out-of-range paths.
enum Param : std::uint32_t { LEVEL, PAN, SHAPE, POWER, MODE, RATE, DIVISION, SYNC, SIDE, COUNT };

// The fields not set here keep the defaults of ParamSpec, the curve among them; a parameter that
// needs another curve is changed after it is built, as Pan is.
ParamSpec continuous(std::string_view name, float min, float max, float def, std::uint32_t id) {
    ParamSpec s;
    s.name = name;
    s.min = min;
    s.max = max;
    s.default_value = def;
    s.id = id;
    s.decimals = 2;
    return s;
}

// Built in a lambda so that one entry can be adjusted while the finished table stays const.
// Entries are placed by position, so a new parameter must go in the same place here as in Param.
const std::array<ParamSpec, COUNT> TABLE = [] {
    std::array<ParamSpec, COUNT> t{
        continuous("Level", 0, 1, 0.5f, LEVEL),
        continuous("Pan", -1, 1, 0, PAN),
        ParamSpec::stepped("Shape", SHAPES, 2, SHAPE),
        ParamSpec::toggle("Power", 0, POWER),
        ParamSpec::stepped("Mode", MODES, 0, MODE),
        continuous("Rate", 0, 20, 1, RATE),
        ParamSpec::stepped("Division", DIVISIONS, 0, DIVISION),
        ParamSpec::toggle("Sync", 0, SYNC),
        ParamSpec::stepped("Side", PAIR, 0, SIDE),
    };
    // The bipolar curve is what makes a knob on Pan draw its arc from the middle, 0.5, instead of
    // from 0.
    t[PAN].curve = ParamCurve::Bipolar;
    return t;
}();

// The frames are left at their defaults because only their number matters: a toggle whose skin has
// three frames counts as a 3-way switch and is refused by ParamToggle.
const std::array<velloquine_core::raster::RasterSpec, 3> THREE_FRAMES{};
const velloquine_core::raster::SkinSpec SWITCH3{"switch3", THREE_FRAMES, 0.0f, 0.0f};

// Index into CONTROL_SPECS and control id at once. A control added here needs its spec at the same
// position below, or tests would attach to the wrong one.
enum Control : ControlId {
    KNOB,
    FADER,
    MODE_0,
    MODE_1,
    MODE_2,
    TOGGLE,
    SWITCH,
    BUTTON,
    SCOPE,
    TAB,
    STRIP,
    SAVE,
    CANVAS,
    SMALL_STRIP,
    CONTROLS
};

// Leaves the id unset; the loop after the list of specs fills it in from the position.
ControlSpec spec(Rect rect, std::string_view name, ControlKind kind,
                 const velloquine_core::raster::SkinSpec* skin = nullptr) {
    ControlSpec c;
    c.rect = rect;
    c.name = name;
    c.kind = kind;
    c.skin = skin;
    return c;
}

// The rectangles matter to the pointer tests: the fader's 18 by 62 track and the widths of the two
// preset strips, 246 and 40, give the numbers worked out there.
const std::array<ControlSpec, CONTROLS> CONTROL_SPECS = [] {
    std::array<ControlSpec, CONTROLS> c{
        spec({0, 0, 32, 32}, "cutoff", ControlKind::of(KindCode::Knob)),
        spec({10, 20, 18, 62}, "level", ControlKind::of(KindCode::Fader)),
        spec({0, 100, 20, 10}, "mode_0", ControlKind::radio("mode", 0)),
        spec({20, 100, 20, 10}, "mode_1", ControlKind::radio("mode", 1)),
        spec({40, 100, 20, 10}, "mode_2", ControlKind::radio("mode", 2)),
        spec({0, 120, 20, 10}, "power", ControlKind::of(KindCode::Toggle)),
        spec({20, 120, 20, 10}, "switch3", ControlKind::of(KindCode::Toggle), &SWITCH3),
        spec({40, 120, 20, 10}, "hold", ControlKind::of(KindCode::Button)),
        spec({0, 140, 60, 30}, "scope", ControlKind::of(KindCode::Scope)),
        spec({0, 180, 40, 12}, "fx_tab", ControlKind::tab("fx", 1)),
        spec({100, 5, 246, 20}, "preset", ControlKind::of(KindCode::Preset)),
        spec({350, 5, 30, 20}, "save", ControlKind::of(KindCode::Action)),
        spec({0, 200, 80, 40}, "curve", ControlKind::of(KindCode::Canvas)),
        spec({400, 5, 40, 20}, "small_preset", ControlKind::of(KindCode::Preset)),
    };
    // With the id equal to the index, a request that carries a control id can be compared with the
    // Control name directly.
    for (std::size_t i = 0; i < c.size(); ++i) c[i].id = static_cast<ControlId>(i);
    return c;
}();

// The radio binding needs the layout to count the buttons of its group. This must stay below
// CONTROL_SPECS, since objects at file scope in one source file are initialised from top to
// bottom.
const Layout LAYOUT{CONTROL_SPECS, {}, {500, 300}};

// A failed ASSERT leaves only this helper, not the test that called it, so the test runs on with
// an unattached binding and may report further failures.
void attach(b::Binding& binding, Control control) {
    const auto attached = binding.attach(CONTROL_SPECS[control], TABLE, LAYOUT);
    ASSERT_TRUE(attached) << attached.message();
}

// --- events --------------------------------------------------------------------------

Mods shift() { return {true, false, false, false}; }
// The flags are filled by position: shift is the first of the four and meta the last.
Mods meta() { return {false, false, false, true}; }

// The count is the click's place in a series: a double click arrives as click(1) followed by
// click(2), so a binding sees the first click before it can know of the second.
ControlEvent click(std::uint8_t count = 1, Mods mods = {}) { return ev::Click{mods, count}; }
ControlEvent drag_start() { return ev::DragStart{}; }
// Screen y grows downwards, so a negative dy moves up and raises a value. Each dy is the movement
// since the previous drag event, not since the start.
ControlEvent drag(float dy, Mods mods = {}) { return ev::Drag{mods, 0.0f, dy, {}}; }
ControlEvent drag_end() { return ev::DragEnd{}; }
ControlEvent wheel(float dy, Mods mods = {}) { return ev::Wheel{mods, 0.0f, dy}; }
ControlEvent press(float x, float y, PointerButton::Which which = PointerButton::Which::Primary) {
    return ev::Press{{}, {x, y}, {which, 0}};
}

// The logged kinds from the first unread event, one letter each: B begin, S set, E end.
std::string logged(Model& model, std::uint64_t& cursor) {
    std::string out;
    const auto read = model.log.read(cursor);
    // The kind is the index into "SBE": 0 is a set, 1 a begin and 2 an end. A further kind would
    // need its letter added here, or the index would run off the letters.
    for (std::size_t i = 0; i < read.size(); ++i) out += "SBE"[read[i].kind];
    return out;
}

// Feeds events one by one, each through its own edit, as the controller does.
void feed(b::Binding& binding, Model& model, const std::vector<ControlEvent>& events) {
    // The edit dies before the next event is handled, so a drag that spans several events cannot
    // keep its state in the edit.
    for (const auto& e : events) {
        Edit edit(model, ORIGIN_EDITOR);
        binding.on_event(e, edit);
    }
}

// A model with one parameter moved to a start value without anything logged.
Model model_at(std::uint32_t param, float value) {
    // Writing to the values directly goes round the edit, so the log starts empty and holds only
    // what the events cause.
    Model model(TABLE);
    model.values[param] = value;
    return model;
}

// One row of the event tests: start value, events, final value and the complete log. An empty log
// means that the events opened no gesture at all, while "BE" means one that set nothing.
struct Sequence {
    const char* what;
    std::uint32_t param;
    float start;
    std::vector<ControlEvent> events;
    float expected;
    const char* log;
};

// The model is new for each sequence but the binding is the caller's, so a gesture left open by
// one sequence would carry over into the next. Reading from cursor 0 compares the whole log, so a
// surplus begin or set fails too.
void run(b::Binding& binding, const Sequence& c) {
    SCOPED_TRACE(c.what);
    Model model = model_at(c.param, c.start);
    std::uint64_t cursor = 0;
    feed(binding, model, c.events);
    EXPECT_FLOAT_EQ(model.values[c.param], c.expected);
    EXPECT_EQ(logged(model, cursor), c.log);
}

// --- shared checks -------------------------------------------------------------------

TEST(Binding, SpecOfChecksTheIndexAgainstTheTable) {
    const auto second = b::spec_of(TABLE, 1);
    ASSERT_TRUE(second);
    // Comparing addresses shows that the result points into the table passed in, so it is valid
    // only as long as that table.
    EXPECT_EQ(second.value(), &TABLE[1]);

    // An index equal to the size is the first one refused. The largest 32-bit index would wrap to
    // 0 if a check added one to it, and an empty table has no valid index at all.
    const struct {
        std::size_t table_size;
        std::uint32_t index;
        const char* message;
    } refused[] = {
        {2, 2, "is bound to param 2 but the param table has only 2 entries"},
        {2, 4294967295u, "is bound to param 4294967295 but the param table has only 2 entries"},
        {0, 0, "is bound to param 0 but the param table has only 0 entries"},
    };
    for (const auto& c : refused) {
        // The shortened span views the start of TABLE without copying it.
        const auto r = b::spec_of(std::span<const ParamSpec>(TABLE).first(c.table_size), c.index);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.message(), c.message);
    }
}

TEST(Binding, ControlIsComparesKindGroupAndOption) {
    EXPECT_TRUE(b::control_is("X", CONTROL_SPECS[MODE_1], ControlKind::radio("mode", 1)));
    EXPECT_TRUE(b::control_is("X", CONTROL_SPECS[KNOB], ControlKind::of(KindCode::Knob)));
    // Kind and group agree and only the option differs, 1 against 2, yet the match is refused. The
    // message names just the kind, so it reads the same as for a foreign control.
    const auto other_option = b::control_is("X", CONTROL_SPECS[MODE_1], ControlKind::radio("mode", 2));
    ASSERT_FALSE(other_option);
    EXPECT_EQ(other_option.message(),
              "is a radio but is bound with X, which drives radios. Use the radio's own binding");
}

// Supplies only what every binding must; the rest are the interface's defaults.
class Minimal final : public b::Binding {
public:
    void on_event(const ControlEvent&, Edit&) override {}
    ControlState display(const Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
};

TEST(Binding, DefaultsDescribeNothingPreferNoCursorAndAcceptAnyControl) {
    Minimal binding;
    Model model(TABLE);
    EXPECT_FALSE(binding.describe(model));
    EXPECT_FALSE(binding.cursor());
    // The layout is empty, so the radio's group does not exist in it. The default attach still
    // accepts the control, which means that a binding with requirements has to override it.
    EXPECT_TRUE(binding.attach(CONTROL_SPECS[MODE_0], TABLE, Layout{}));
}

// --- attach ----------------------------------------------------------------------------

std::vector<std::string> huge_labels_storage(70000, "x");

// Each row has a single fault, so its message shows which check refused it. Messages are compared
// in full and start at the verb, without the control's name.
TEST(Binding, AttachRefusesMismatchesWithTheirMessages) {
    const std::array<float, 4> four{1, 2, 3, 4};
    const std::array<float, 3> three{1, 2, 3};
    const struct {
        // A factory, so that every row gets its own unattached binding. The synced knob rows
        // capture the length arrays by reference, which is why those are declared before the
        // table.
        std::function<std::unique_ptr<b::Binding>()> make;
        Control control;
        const char* message;
    } cases[] = {
        {[] { return std::make_unique<b::ParamKnob>(COUNT); }, KNOB,
         "is bound to param 9 but the param table has only 9 entries"},
        {[] { return std::make_unique<b::ParamKnob>(LEVEL); }, FADER,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        {[] { return std::make_unique<b::ParamKnob>(POWER); }, KNOB,
         "uses ParamKnob on param \"Power\", which is discrete (a toggle). ParamKnob needs a continuous param; use "
         "a selector, toggle or radio control for discrete ones"},
        {[] { return std::make_unique<b::ParamFader>(COUNT + 3); }, FADER,
         "is bound to param 12 but the param table has only 9 entries"},
        {[] { return std::make_unique<b::ParamFader>(LEVEL); }, KNOB,
         "is a knob but is bound with ParamFader, which drives faders. Use the knob's own binding"},
        {[] { return std::make_unique<b::ParamFader>(SYNC); }, FADER,
         "uses ParamFader on param \"Sync\", which is discrete (a toggle). ParamFader needs a continuous param; use "
         "a selector, toggle or radio control for discrete ones"},
        {[] { return std::make_unique<b::ParamRadio>(COUNT); }, MODE_0,
         "is bound to param 9 but the param table has only 9 entries"},
        {[] { return std::make_unique<b::ParamRadio>(MODE); }, TAB,
         "is a tab but is bound with ParamRadio, which drives radio buttons (radio.<group>.<position>). Use the "
         "tab's own binding"},
        {[] { return std::make_unique<b::ParamRadio>(LEVEL); }, MODE_2,
         "uses ParamRadio on param \"Level\", which is not stepped. Make it ParamSpec::stepped(..) with one label "
         "per button of group \"mode\""},
        {[] { return std::make_unique<b::ParamRadio>(SIDE); }, MODE_1,
         "is in radio group \"mode\", which has 3 buttons, but param \"Side\" has 2 positions. Give the param one "
         "label per button"},
        {[] { return std::make_unique<b::ParamToggle>(COUNT); }, TOGGLE,
         "is bound to param 9 but the param table has only 9 entries"},
        {[] { return std::make_unique<b::ParamToggle>(POWER); }, KNOB,
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the knob's own binding"},
        {[] { return std::make_unique<b::ParamToggle>(POWER); }, SWITCH,
         "has skin \"switch3\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which flips between "
         "two. Bind it with ParamSelector to a stepped param"},
        {[] { return std::make_unique<b::ParamToggle>(SHAPE); }, BUTTON,
         "uses ParamToggle on param \"Shape\", which is not a toggle. Make it ParamSpec::toggle(..)"},
        {[] { return std::make_unique<b::Unbound>(); }, KNOB,
         "is a knob but is bound with Unbound, which binds only display controls (scope, meter, canvas). Use the "
         "knob's own binding"},
        {[] { return std::make_unique<b::TabButton>(); }, MODE_0,
         "is a radio but is bound with TabButton, which drives tabs. Use the radio's own binding"},
        {[] { return std::make_unique<b::PresetButton>(); }, SAVE,
         "is a action but is bound with PresetButton, which drives presets. Use the action's own binding"},
        {[] { return std::make_unique<b::PresetCommand>(b::COMMAND_SAVE); }, STRIP,
         "is a preset but is bound with PresetCommand, which drives actions. Use the preset's own binding"},
        {[] { return std::make_unique<b::Described>(nullptr, std::make_unique<b::PresetCommand>(b::COMMAND_INIT)); },
         BUTTON, "is a button but is bound with PresetCommand, which drives actions. Use the button's own binding"},
        // The synced knob checks its division first, then hands over to its knob's checks.
        {[&] { return std::make_unique<b::SyncedKnob>(RATE, COUNT, SYNC, four); }, KNOB,
         "is bound to param 9 but the param table has only 9 entries"},
        {[&] { return std::make_unique<b::SyncedKnob>(RATE, RATE, SYNC, four); }, KNOB,
         "is bound with SyncedKnob over Rate, which must be a stepped param with at least one division, given one "
         "length each"},
        {[] { return std::make_unique<b::SyncedKnob>(RATE, DIVISION, SYNC, std::span<const float>{}); }, KNOB,
         "is bound with SyncedKnob over Division, which must be a stepped param with at least one division, given "
         "one length each"},
        {[&] { return std::make_unique<b::SyncedKnob>(RATE, DIVISION, SYNC, three); }, KNOB,
         "is bound with SyncedKnob over Division, which has 4 positions but 3 lengths were given. Give one length "
         "per division"},
        {[&] { return std::make_unique<b::SyncedKnob>(COUNT, DIVISION, SYNC, four); }, KNOB,
         "is bound to param 9 but the param table has only 9 entries"},
        {[&] { return std::make_unique<b::SyncedKnob>(RATE, DIVISION, SYNC, four); }, FADER,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        {[&] { return std::make_unique<b::SyncedKnob>(POWER, DIVISION, SYNC, four); }, KNOB,
         "uses ParamKnob on param \"Power\", which is discrete (a toggle). ParamKnob needs a continuous param; use "
         "a selector, toggle or radio control for discrete ones"},
    };
    for (const auto& c : cases) {
        const auto binding = c.make();
        const auto attached = binding->attach(CONTROL_SPECS[c.control], TABLE, LAYOUT);
        // The rows have no name of their own, so the expected message is printed to tell which one
        // was wrongly accepted.
        ASSERT_FALSE(attached) << c.message;
        EXPECT_EQ(attached.message(), c.message);
    }
}

TEST(Binding, AttachAcceptsMatchingControlsAndWiresThem) {
    b::ParamRadio radio(MODE);
    attach(radio, MODE_2);
    // The option comes from the control's kind, not from the constructor: MODE_2 is radio("mode",
    // 2), so the binding will write 2.
    EXPECT_EQ(radio.option, 2);
    b::ParamToggle on_button(POWER);
    // ParamToggle takes a button as well as a toggle.
    attach(on_button, BUTTON);
    b::ParamFader fader(LEVEL);
    attach(fader, FADER);
    // The geometry is an optional that attaching fills. An unattached fader has none and therefore
    // cannot jump or drag.
    ASSERT_TRUE(fader.geometry);
    EXPECT_EQ(fader.geometry->track, CONTROL_SPECS[FADER].rect);
    for (Control display : {SCOPE, CANVAS}) {
        b::Unbound unbound;
        attach(unbound, display);
    }
    b::PresetButton strip;
    attach(strip, STRIP);
    // The strip keeps both the id, which goes into its requests, and the rectangle, which divides
    // a press into zones.
    EXPECT_EQ(strip.control, STRIP);
    EXPECT_EQ(strip.rect, CONTROL_SPECS[STRIP].rect);
}

// The step count stops at 65535, the largest 16-bit value; 70000 labels cut down to 16 bits would
// come out as 4464. Both attaches also show that a knob accepts a stepped parameter, although it
// refuses a toggle.
TEST(Binding, KnobStepsComeFromTheLabelsUpTo65535) {
    // These are views into the strings at file scope, which must outlive the table.
    std::vector<std::string_view> labels(huge_labels_storage.begin(), huge_labels_storage.end());
    const std::array<ParamSpec, 2> table{ParamSpec::stepped("Huge", labels, 0, 0),
                                         ParamSpec::stepped("Shape", SHAPES, 0, 1)};
    b::ParamKnob huge(0);
    ASSERT_TRUE(huge.attach(CONTROL_SPECS[KNOB], table, LAYOUT));
    EXPECT_EQ(huge.steps, 65535);
    b::ParamKnob shape(1);
    ASSERT_TRUE(shape.attach(CONTROL_SPECS[KNOB], table, LAYOUT));
    EXPECT_EQ(shape.steps, 5);
}

// --- knob and fader ----------------------------------------------------------------------

TEST(ParamKnob, EventSequences) {
    // Level runs from 0 to 1, so value and position are the same. 200 px cover the range: 100 px
    // up adds 0.5, or 0.05 with shift, and a wheel step adds 0.01, or 0.001 with shift. Overshoot
    // is dropped: from 0.25, 200 px up stops at 1, and 20 px down then gives 0.9. A set that would
    // not change the value is not logged, so a wheel at the top leaves "BE". A NaN, infinite or
    // zero wheel does not even begin a gesture.
    const Sequence cases[] = {
        {"a drag 100 px up", LEVEL, 0.25f, {drag_start(), drag(-100), drag_end()}, 0.75f, "BSE"},
        {"with shift, a tenth", LEVEL, 0.25f, {drag_start(), drag(-100, shift()), drag_end()}, 0.30f, "BSE"},
        {"past the top and back", LEVEL, 0.25f, {drag_start(), drag(-200), drag(20), drag_end()}, 0.9f, "BSSE"},
        {"down past the bottom", LEVEL, 0.25f, {drag_start(), drag(100), drag(-20), drag_end()}, 0.1f, "BSSE"},
        {"a drag without its start", LEVEL, 0.25f, {drag(-100), drag_end()}, 0.25f, ""},
        {"a NaN dy keeps the position", LEVEL, 0.25f, {drag_start(), drag(NaN), drag(-100), drag_end()}, 0.75f, "BSE"},
        {"an infinite dy keeps it too", LEVEL, 0.25f, {drag_start(), drag(-INF), drag_end()}, 0.25f, "BE"},
        {"a double click resets", LEVEL, 0.25f, {click(1), click(2)}, 0.5f, "BSE"},
        {"a click with meta resets", LEVEL, 0.25f, {click(1, meta())}, 0.5f, "BSE"},
        {"a plain click does nothing", LEVEL, 0.25f, {click(1)}, 0.25f, ""},
        {"a wheel step up", LEVEL, 0.25f, {wheel(1)}, 0.26f, "BSE"},
        {"a fine wheel step", LEVEL, 0.25f, {wheel(1, shift())}, 0.251f, "BSE"},
        {"two wheel steps down", LEVEL, 0.25f, {wheel(-1), wheel(-1)}, 0.23f, "BSEBSE"},
        {"a wheel without dy", LEVEL, 0.25f, {wheel(0)}, 0.25f, ""},
        {"a NaN wheel", LEVEL, 0.25f, {wheel(NaN)}, 0.25f, ""},
        {"an infinite wheel", LEVEL, 0.25f, {wheel(INF)}, 0.25f, ""},
        {"a wheel at the top", LEVEL, 1.0f, {wheel(1)}, 1.0f, "BE"},
        {"a stepped wheel goes one label", SHAPE, 2.0f, {wheel(1)}, 3.0f, "BSE"},
        {"a big stepped wheel still goes one", SHAPE, 2.0f, {wheel(-7.5f)}, 1.0f, "BSE"},
        {"the other events", LEVEL, 0.25f, {press(1, 1), ev::Release{}, ev::HoverEnter{}, ev::HoverHold{}}, 0.25f, ""},
    };
    for (const auto& c : cases) {
        // A new knob for each row, so no drag state passes from one row to the next.
        b::ParamKnob knob(c.param);
        attach(knob, KNOB);
        run(knob, c);
    }
}

TEST(ParamFader, GeometryOfAnEighteenBySixtyTwoFader) {
    const auto g = b::FaderGeometry::of(CONTROL_SPECS[FADER].rect);
    // 10.8 is 0.6 of the width 18. The cap stays inside the track, so its travel is the height
    // less the cap, 62 - 10.8 = 51.2.
    EXPECT_FLOAT_EQ(g.cap_height, 10.8f);
    EXPECT_FLOAT_EQ(g.travel(), 51.2f);
    const Rect cap = g.cap(0.25f);
    // Value 1 is at the top of the track, so 0.25 lies three quarters of the travel down: 20 +
    // 38.4 = 58.4.
    EXPECT_FLOAT_EQ(cap.y, 20.0f + 0.75f * 51.2f);
    // value_at takes the pointer as the middle of the cap, so half a cap height is added to get
    // back to 0.25.
    EXPECT_FLOAT_EQ(g.value_at(cap.y + cap.h / 2.0f), 0.25f);
    // A NaN side is ignored.
    EXPECT_FLOAT_EQ(b::FaderGeometry::of({0, 0, NaN, 40}).cap_height, 10.0f);
}

TEST(ParamFader, EventSequences) {
    // The cap of value 0.25 covers y from 58.4 to 69.2 of the track at y 20.
    const float track_y = 30.0f;
    // The cap is centred on the pointer, so half its height, 5.4, comes off first: (30 - 25.4) /
    // 51.2 is about 0.09 from the top, which gives about 0.91.
    const float jump = 1.0f - (track_y - (20.0f + 5.4f)) / 51.2f;
    const auto secondary = PointerButton::Which::Secondary;
    const auto geometry = b::FaderGeometry::of(CONTROL_SPECS[FADER].rect);
    // Computed through the geometry instead of written as 69.2, so the press falls exactly on the
    // edge, free of rounding. The edge counts as track, and the click jumps to about 0.145.
    const float cap_bottom = geometry.cap(0.25f).y + geometry.cap(0.25f).h;
    // A press on the track only notes the jump; the click that follows carries it out. A drag
    // discards it and moves from the current value, one travel of 51.2 px for the full range: 25.6
    // px up adds 0.5, and 5.12 px up gives 0.35 from 0.25, not from the 0.91 of the press. In the
    // double click the first click jumps and logs a gesture of its own, then the second resets,
    // hence two.
    const Sequence cases[] = {
        {"a click on the track", LEVEL, 0.25f, {press(15, track_y), ev::Release{}, click(1)}, jump, "BSE"},
        {"a click on the cap", LEVEL, 0.25f, {press(15, 60), ev::Release{}, click(1)}, 0.25f, ""},
        {"the cap's bottom edge is out",
         LEVEL,
         0.25f,
         {press(15, cap_bottom), click(1)},
         geometry.value_at(cap_bottom),
         "BSE"},
        {"a secondary press never jumps", LEVEL, 0.25f, {press(15, track_y, secondary), click(1)}, 0.25f, ""},
        {"a press at NaN height", LEVEL, 0.25f, {press(15, NaN), click(1)}, 0.25f, ""},
        {"a drag follows the pointer",
         LEVEL,
         0.25f,
         {press(15, 60), drag_start(), drag(-25.6f), drag_end()},
         0.75f,
         "BSE"},
        {"a drag cancels the jump",
         LEVEL,
         0.25f,
         {press(15, track_y), drag_start(), drag(-5.12f), drag_end(), click(1)},
         0.35f,
         "BSE"},
        {"a NaN drag is ignored", LEVEL, 0.25f, {drag_start(), drag(NaN), drag_end()}, 0.25f, "BE"},
        {"a double click resets",
         LEVEL,
         0.25f,
         {press(15, track_y), click(1), press(15, track_y), click(2)},
         0.5f,
         "BSEBSE"},
        {"a wheel step", LEVEL, 0.25f, {wheel(2)}, 0.27f, "BSE"},
    };
    for (const auto& c : cases) {
        b::ParamFader fader(c.param);
        attach(fader, FADER);
        run(fader, c);
    }
    // Without geometry a press sets no jump and a drag moves nothing.
    b::ParamFader loose(LEVEL);
    // The drag still opens and closes its gesture, so the log reads "BE" with no value between.
    run(loose,
        {"unattached", LEVEL, 0.25f, {press(15, track_y), click(1), drag_start(), drag(-10), drag_end()}, 0.25f, "BE"});
}

// --- radio and toggle -------------------------------------------------------------------

TEST(ParamRadioAndToggle, EventSequences) {
    // One binding serves all four sequences, since a radio click depends only on the model's value
    // and the option learned on attaching.
    b::ParamRadio radio(MODE);
    attach(radio, MODE_1);
    run(radio, {"on its own option", MODE, 1.0f, {click(1)}, 1.0f, ""});
    // The second click finds the option already chosen and logs nothing, so a double click leaves
    // one gesture.
    run(radio, {"from another option", MODE, 0.0f, {click(1), click(2)}, 1.0f, "BSE"});
    // NaN matches no option, so the click writes 1 and the parameter recovers a usable value.
    run(radio, {"from NaN", MODE, NaN, {click(1)}, 1.0f, "BSE"});
    run(radio, {"not a click", MODE, 0.0f, {press(25, 105), drag_start(), wheel(1)}, 0.0f, ""});

    b::ParamToggle toggle(POWER);
    attach(toggle, TOGGLE);
    run(toggle, {"one click", POWER, 0.0f, {click(1)}, 1.0f, "BSE"});
    // Each click is a gesture of its own: 0 goes to 1 and back to 0, with two sets logged. A
    // toggle has no reset by double click.
    run(toggle, {"a double click flips twice", POWER, 0.0f, {click(1), click(2)}, 0.0f, "BSEBSE"});
    run(toggle, {"not a click", POWER, 0.0f, {press(5, 125), wheel(1)}, 0.0f, ""});
}

// --- display -------------------------------------------------------------------------

TEST(Binding, DisplayTable) {
    Model model(TABLE);
    model.values[LEVEL] = 0.25f;
    model.values[PAN] = 0.5f;
    model.values[SHAPE] = 3.0f;
    model.values[POWER] = 1.0f;
    model.values[MODE] = 1.0f;

    // The helper returns a value, and GoogleTest's ASSERT macros only work in functions returning
    // void, so a failed attach is reported with EXPECT. Attaching is needed here because the knob
    // takes its step count from it.
    auto knob = [](std::uint32_t p) {
        auto k = std::make_unique<b::ParamKnob>(p);
        EXPECT_TRUE(k->attach(CONTROL_SPECS[KNOB], TABLE, LAYOUT));
        return k;
    };
    // Without attaching, the radio would not know which option its button stands for, and so
    // whether to show as lit.
    auto radio = [](Control c) {
        auto r = std::make_unique<b::ParamRadio>(MODE);
        EXPECT_TRUE(r->attach(CONTROL_SPECS[c], TABLE, LAYOUT));
        return r;
    };
    const struct {
        const char* what;
        std::unique_ptr<b::Binding> binding;
        // The value is a position from 0 to 1: Pan at 0.5 in -1 to 1 shows 0.75, and Shape at 3 of
        // 0 to 4 also shows 0.75. Only knobs move the arc's origin for a bipolar parameter; a
        // fader on Pan keeps 0. A radio or toggle reports 2 steps, on and off, however many
        // options its parameter has.
        float value, arc_origin;
        std::uint16_t steps;
    } cases[] = {
        {"linear knob", knob(LEVEL), 0.25f, 0.0f, 0},
        {"bipolar knob", knob(PAN), 0.75f, 0.5f, 0},
        {"stepped knob", knob(SHAPE), 0.75f, 0.0f, 5},
        {"fader", std::make_unique<b::ParamFader>(PAN), 0.75f, 0.0f, 0},
        {"radio on its option", radio(MODE_1), 1.0f, 0.0f, 2},
        {"radio off", radio(MODE_2), 0.0f, 0.0f, 2},
        {"toggle", std::make_unique<b::ParamToggle>(POWER), 1.0f, 0.0f, 2},
        {"unbound", std::make_unique<b::Unbound>(), 0.0f, 0.0f, 0},
        {"described knob", std::make_unique<b::Described>(nullptr, knob(PAN)), 0.75f, 0.5f, 0},
        {"tab without a lamp", std::make_unique<b::TabButton>(), 0.0f, 0.0f, 0},
        {"tab lit", std::make_unique<b::TabButton>(POWER), 1.0f, 0.0f, 0},
        {"preset strip", std::make_unique<b::PresetButton>(), 0.0f, 0.0f, 0},
        {"preset command", std::make_unique<b::PresetCommand>(b::COMMAND_SAVE), 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControlState expected;
        expected.value = c.value;
        expected.arc_origin = c.arc_origin;
        expected.steps = c.steps;
        // The whole state is compared, so a field that a binding sets beyond these three makes the
        // row fail.
        EXPECT_EQ(c.binding->display(model), expected);
    }
}

TEST(Binding, ParamsAndAnIndexPastTheModel) {
    EXPECT_EQ(b::ParamKnob(SHAPE).params(), std::vector<std::uint32_t>{SHAPE});
    EXPECT_EQ(b::TabButton(POWER).params(), std::vector<std::uint32_t>{POWER});
    EXPECT_TRUE(b::TabButton().params().empty());
    // All three parameters are listed because all three affect what the knob shows: the sync
    // switch chooses whether the free value or the division is displayed.
    EXPECT_EQ(b::SyncedKnob(RATE, DIVISION, SYNC, {}).params(), (std::vector<std::uint32_t>{RATE, DIVISION, SYNC}));
    EXPECT_EQ(b::Described(nullptr, std::make_unique<b::ParamToggle>(POWER)).params(),
              std::vector<std::uint32_t>{POWER});

    Model model(TABLE);
    // Neither this knob nor the radio below was attached, so no earlier check has refused index 9.
    // The access itself must throw rather than read past the model's values.
    EXPECT_THROW(b::ParamKnob(COUNT).display(model), base::error::ProgramError);
    Edit edit(model, ORIGIN_EDITOR);
    b::ParamRadio radio(COUNT);
    EXPECT_THROW(radio.on_event(click(1), edit), base::error::ProgramError);
}

// --- described ---------------------------------------------------------------------------

TEST(Described, ItsTextFirstThenTheInnerOnes) {
    Model model(TABLE);
    b::Described described(
        [](const Model& m) -> std::optional<std::string> {
            // Power merely serves as a switch: below 0.5 the function has no text to give, and the
            // description falls back to the inner binding's.
            if (m.values[POWER] < 0.5f) return std::nullopt;
            return "Save over the factory preset";
        },
        std::make_unique<b::PresetCommand>(b::COMMAND_SAVE));
    EXPECT_EQ(described.describe(model), "Save preset");
    model.values[POWER] = 1.0f;
    EXPECT_EQ(described.describe(model), "Save over the factory preset");
    EXPECT_FALSE(described.cursor());

    // Events and attach reach the inner binding.
    attach(described, SAVE);
    feed(described, model, {click(1)});
    ASSERT_EQ(model.requests.size(), 1u);
    EXPECT_EQ(model.requests[0].kind, b::REQUEST_SAVE);
    // The inner binding is mandatory and a null one is refused on construction. A null text
    // function is accepted, as other tests rely on.
    EXPECT_THROW(b::Described(nullptr, nullptr), base::error::ProgramError);
}

// --- synced knob -------------------------------------------------------------------------

TEST(SyncedKnob, OrdersDivisionsByLengthInTotalOrder) {
    // The sign bit, all exponent bits and the top fraction bit are set, which makes a quiet NaN
    // with a negative sign. Spelling out the bits fixes the sign, which the sort order depends on.
    const std::uint32_t neg_nan_bits = 0xffc00000u;
    const float neg_nan = std::bit_cast<float>(neg_nan_bits);
    const struct {
        std::vector<float> lengths;
        // Division indexes from the shortest length to the longest, with equal lengths kept in
        // index order: 1, 1, 0.5 gives 2, 0, 1. NaN has no place under plain less-than, so a total
        // order is used: negative NaN, minus infinity, -0, +0, 1, infinity, then positive NaN.
        std::vector<std::size_t> order;
    } cases[] = {
        {{4, 2, 1}, {2, 1, 0}},
        {{1, 1, 0.5f}, {2, 0, 1}},
        {{NaN, 1, -0.0f, 0.0f, neg_nan, -INF, INF}, {4, 5, 2, 3, 1, 6, 0}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b::SyncedKnob(RATE, DIVISION, SYNC, c.lengths).order, c.order);
    }
}

TEST(SyncedKnob, PositionsAndDivisions) {
    std::vector<std::size_t> order(18);
    // Slot i holds division 17 - i, the same order that LENGTHS gives further down.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = 17 - i;
    EXPECT_EQ(b::SyncedKnob::division_at(order, 0.5f), 8.0f);  // order[9]: 8.5 goes to 9
    EXPECT_EQ(b::SyncedKnob::division_at(order, 0.0f), 17.0f);
    EXPECT_EQ(b::SyncedKnob::division_at(order, 1.0f), 0.0f);
    // Positions outside 0 to 1 stop at the nearest end, and NaN goes to the first slot, so the
    // result is always a division from the order.
    EXPECT_EQ(b::SyncedKnob::division_at(order, 7.0f), 0.0f);
    EXPECT_EQ(b::SyncedKnob::division_at(order, -1.0f), 17.0f);
    EXPECT_EQ(b::SyncedKnob::division_at(order, NaN), 17.0f);
    // The way back: division 8 sits in slot 9 of 0 to 17, so its position is 9/17. A value between
    // divisions is rounded first, so 7.6 finds the same slot.
    EXPECT_FLOAT_EQ(b::SyncedKnob::position(order, 8.0f), 9.0f / 17.0f);
    EXPECT_FLOAT_EQ(b::SyncedKnob::position(order, 7.6f), 9.0f / 17.0f);
    EXPECT_EQ(b::SyncedKnob::position(order, 40.0f), 0.0f);
    EXPECT_EQ(b::SyncedKnob::position(order, -3.0f), 17.0f / 17.0f);
    // With one slot the division by the last slot number would be 0 / 0, so the position is given
    // as 0. An empty order also gives 0, but asking it for a division throws, as there is none to
    // return.
    EXPECT_EQ(b::SyncedKnob::position(std::vector<std::size_t>{0}, 0.0f), 0.0f);
    EXPECT_EQ(b::SyncedKnob::position({}, 3.0f), 0.0f);
    EXPECT_THROW(b::SyncedKnob::division_at({}, 0.5f), base::error::ProgramError);
}

// 18 divisions, longest first in index order, so the knob runs from the shortest.
const std::array<std::string_view, 18> EIGHTEEN{"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                "j", "k", "l", "m", "n", "o", "p", "q", "r"};
// The free parameter, the division and the sync switch, in the order in which the rig names them
// as 0, 1 and 2. Sync defaults to 1, so a new rig starts in synced mode, on division 3 with a free
// value of 0.5.
const std::array<ParamSpec, 3> SYNC_TABLE = [] {
    std::array<ParamSpec, 3> t{continuous("Time", 0, 2, 0.5f, 0), ParamSpec::stepped("Beat", EIGHTEEN, 3, 1),
                               ParamSpec::toggle("Sync", 1, 2)};
    return t;
}();
// One length for each label of EIGHTEEN, falling with the index, so division 17 is at the knob's
// lowest position and division 0 at its highest.
const std::array<float, 18> LENGTHS{18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Keeps knob, model and log position together, so a test can feed a gesture in pieces and change
// the model between them while the drag stays open.
struct SyncedRig {
    b::SyncedKnob knob{0, 1, 2, LENGTHS};
    Model model{SYNC_TABLE};
    std::uint64_t cursor = 0;

    SyncedRig() {
        const auto attached = knob.attach(CONTROL_SPECS[KNOB], SYNC_TABLE, LAYOUT);
        // ASSERT cannot be used in a constructor, so a failed attach is only recorded and the test
        // goes on.
        EXPECT_TRUE(attached);
    }
    // The leading colons are needed: inside the struct, the member's name hides the free function.
    void feed(const std::vector<ControlEvent>& events) { ::feed(knob, model, events); }
    // The cursor stays between calls, so each call returns just the events logged since the last
    // one.
    std::string log() { return logged(model, cursor); }
};

TEST(SyncedKnob, SyncedDragWheelAndReset) {
    SyncedRig rig;
    rig.model.values[1] = 17.0f;  // position 0
    // 100 px is half the range: 0.5 * 17 = 8.5 rounds to slot 9, which holds division 8.
    rig.feed({drag_start(), drag(-100), drag_end()});
    EXPECT_EQ(rig.model.values[1], 8.0f);  // order[9]
    EXPECT_EQ(rig.log(), "BSE");
    EXPECT_FLOAT_EQ(rig.knob.display(rig.model).value, 9.0f / 17.0f);
    // Dragging in synced mode leaves the free value at its default.
    EXPECT_EQ(rig.model.values[0], 0.5f);

    // Pixel by pixel, only the moves onto another division log a value.
    rig.model.values[1] = 17.0f;
    // One pixel is 0.005 of the range, or 0.085 of a slot, far too little to change division. The
    // drag has to add up its own exact position; starting again from the rounded division each
    // time would never move.
    rig.feed({drag_start()});
    std::size_t moves_on = 0;
    for (int px = 0; px < 100; ++px) {
        const float before = rig.model.values[1];
        rig.feed({drag(-1)});
        if (rig.model.values[1] != before) ++moves_on;
    }
    rig.feed({drag_end()});
    // The hundred steps end close to 8.5 slots, where rounding in the sum decides between slots 8
    // and 9, so the test asks for at least 8 moves and checks the log against the number counted.
    EXPECT_GE(moves_on, 8u);
    EXPECT_EQ(rig.log(), "B" + std::string(moves_on, 'S') + "E");

    rig.model.values[1] = 0.0f;  // the last position
    rig.feed({wheel(1)});
    EXPECT_EQ(rig.log(), "BE");
    // A wheel step moves one slot whatever the spacing of the lengths: from slot 17 back to 16,
    // which is division 1. The NaN and zero wheels log nothing.
    rig.feed({wheel(-1), wheel(NaN), wheel(0)});
    EXPECT_EQ(rig.model.values[1], 1.0f);
    EXPECT_EQ(rig.log(), "BSE");

    // The reset applies to the parameter in use: the division returns to its default 3, and the
    // free value is left alone.
    rig.feed({click(1), click(2)});
    EXPECT_EQ(rig.model.values[1], 3.0f);
    EXPECT_EQ(rig.model.values[0], 0.5f);
    EXPECT_EQ(rig.log(), "BSE");
    EXPECT_EQ(rig.knob.describe(rig.model), "Beat  d");
}

TEST(SyncedKnob, FreeModeIsAPlainKnob) {
    // A drag with overshoot and a fine part, wheel steps with and without shift, and both ways of
    // resetting, so that the comparison covers each kind of edit a plain knob makes.
    const std::vector<ControlEvent> events{drag_start(), drag(-30),       drag(-500),         drag(12, shift()),
                                           drag_end(),   wheel(1),        wheel(-1, shift()), click(1),
                                           click(2),     click(1, meta())};
    SyncedRig rig;
    rig.model.values[2] = 0.0f;
    b::ParamKnob plain(0);
    ASSERT_TRUE(plain.attach(CONTROL_SPECS[KNOB], SYNC_TABLE, LAYOUT));
    Model reference(SYNC_TABLE);
    // Sync is switched off here too, because the full value lists of both models are compared.
    reference.values[2] = 0.0f;
    // Comparing after every event catches a difference in the middle of a drag that a later clamp
    // or reset would hide.
    for (const auto& e : events) {
        rig.feed({e});
        feed(plain, reference, {e});
        EXPECT_EQ(rig.model.values, reference.values);
        EXPECT_EQ(rig.knob.display(rig.model), plain.display(reference));
    }
    std::uint64_t cursor = 0;
    EXPECT_EQ(rig.log(), logged(reference, cursor));
    EXPECT_FALSE(rig.knob.describe(rig.model));
}

TEST(SyncedKnob, AGestureFinishesInTheModeItBegan) {
    SyncedRig rig;
    rig.model.values[2] = 0.0f;
    // In free mode 100 px takes Time from 0.5 to 1.5 in its range of 0 to 2. The next 100 px,
    // after sync comes on, still go to Time, which stops at 2, and the division stays at 3.
    rig.feed({drag_start(), drag(-100)});
    rig.model.values[2] = 1.0f;  // sync switched on by the host mid-drag
    rig.feed({drag(-100), drag_end()});
    EXPECT_EQ(rig.model.values[0], 2.0f);
    EXPECT_EQ(rig.model.values[1], 3.0f);

    // Sync is still on from above, so this gesture starts on the division: 3 is slot 14, and 100
    // px up passes the end and stops at slot 17, division 0.
    rig.feed({drag_start(), drag(-100)});
    rig.model.values[2] = 0.0f;
    rig.feed({drag(-100), drag_end()});
    EXPECT_EQ(rig.model.values[0], 2.0f);
    EXPECT_EQ(rig.model.values[1], 0.0f);  // the far end of the order
    // The end of the gesture clears the division drag, so the next one picks its mode afresh from
    // the switch.
    EXPECT_FALSE(rig.knob.division_drag.active);
}

// --- tabs and presets ------------------------------------------------------------------

std::vector<b::EditorRequest> requests_of(b::Binding& binding, const std::vector<ControlEvent>& events) {
    // The model is new on each call, so the result holds only the requests of these events, while
    // the binding keeps its state from earlier calls.
    Model model(TABLE);
    feed(binding, model, events);
    return model.requests;
}

// Fields not given here keep their defaults, and the comparisons cover them as well.
b::EditorRequest request(std::uint8_t kind, std::uint8_t step, ControlId control) {
    b::EditorRequest r;
    r.kind = kind;
    r.step = step;
    r.control = control;
    return r;
}

TEST(TabButton, AnyPressAsksForItsPage) {
    b::TabButton tab;
    // Before attaching, the tab has no control to name in a request, so the press is dropped.
    EXPECT_TRUE(requests_of(tab, {press(5, 185)}).empty());
    attach(tab, TAB);
    const std::vector<b::EditorRequest> one{request(b::REQUEST_SHOW_TAB, 0, TAB)};
    EXPECT_EQ(requests_of(tab, {press(5, 185, PointerButton::Which::Secondary)}), one);
    // The request is made on the press. The release, click and drag that follow add no second one.
    EXPECT_EQ(requests_of(tab, {press(5, 185), ev::Release{}, click(1), drag_start(), wheel(1)}), one);

    Model model(TABLE);
    b::TabButton lamp(LEVEL);
    // The lamp is on from 0.5 upwards, so a continuous parameter can drive it as well as a toggle.
    model.values[LEVEL] = 0.4999f;
    EXPECT_EQ(lamp.display(model).value, 0.0f);
    model.values[LEVEL] = 0.5f;
    EXPECT_EQ(lamp.display(model).value, 1.0f);
}

TEST(PresetButton, ThePressDecidesTheZone) {
    // The outer zones step to the previous (0) or next (1) preset and the middle opens the
    // browser. They are 16 px wide on the 246 px strip, so the right one starts at 246 - 16 = 230.
    // On the 40 px strip they shrink to a quarter, 10 px, and the right one starts at 30. The
    // first pixel of a zone belongs to it, and a press left of the strip counts as previous.
    const struct {
        Control strip;
        float offset;
        b::EditorRequest expected;
    } cases[] = {
        {STRIP, 15.9f, request(b::REQUEST_STEP_PRESET, 0, STRIP)},
        {STRIP, 16.0f, request(b::REQUEST_PRESET_BROWSER, 0, STRIP)},
        {STRIP, 229.9f, request(b::REQUEST_PRESET_BROWSER, 0, STRIP)},
        {STRIP, 230.0f, request(b::REQUEST_STEP_PRESET, 1, STRIP)},
        {STRIP, -5.0f, request(b::REQUEST_STEP_PRESET, 0, STRIP)},
        {SMALL_STRIP, 9.9f, request(b::REQUEST_STEP_PRESET, 0, SMALL_STRIP)},
        {SMALL_STRIP, 10.0f, request(b::REQUEST_PRESET_BROWSER, 0, SMALL_STRIP)},
        {SMALL_STRIP, 30.0f, request(b::REQUEST_STEP_PRESET, 1, SMALL_STRIP)},
    };
    for (const auto& c : cases) {
        b::PresetButton strip;
        attach(strip, c.strip);
        // Presses arrive in layout coordinates, so the strip's own x is added: offset 16 on the
        // strip at 100 is a press at 116.
        const float x = CONTROL_SPECS[c.strip].rect.x + c.offset;
        EXPECT_EQ(requests_of(strip, {press(x, 10), ev::Release{}, click(1)}),
                  std::vector<b::EditorRequest>{c.expected})
            << c.offset;
    }
    b::PresetButton unattached;
    // Without a rectangle there are no zones to choose from, so nothing is asked for.
    EXPECT_TRUE(requests_of(unattached, {press(0, 0), click(1)}).empty());
}

TEST(PresetCommand, EveryCommandItsRequestAndText) {
    const struct {
        std::uint8_t command;
        // Only the browser request carries the id of the control that asked, as it does from a
        // preset strip; the other commands leave it at 0.
        b::EditorRequest request;
        const char* text;
    } cases[] = {
        {b::COMMAND_SAVE, request(b::REQUEST_SAVE, 0, 0), "Save preset"},
        {b::COMMAND_SAVE_AS, request(b::REQUEST_SAVE_AS, 0, 0), "Save preset as\u2026"},
        {b::COMMAND_INIT, request(b::REQUEST_INIT, 0, 0), "Init: every control to its default"},
        {b::COMMAND_RANDOM, request(b::REQUEST_RANDOM, 0, 0), "Random: a new sound from scratch"},
        {b::COMMAND_PREVIOUS, request(b::REQUEST_STEP_PRESET, 0, 0), "Previous preset"},
        {b::COMMAND_NEXT, request(b::REQUEST_STEP_PRESET, 1, 0), "Next preset"},
        {b::COMMAND_BROWSE, request(b::REQUEST_PRESET_BROWSER, 0, SAVE), "Browse presets"},
    };
    Model model(TABLE);
    for (const auto& c : cases) {
        b::PresetCommand command(c.command);
        EXPECT_EQ(command.describe(model), c.text);
        // The text is available before attaching, but a click does nothing until the command is
        // attached.
        EXPECT_TRUE(requests_of(command, {click(1)}).empty());
        attach(command, SAVE);
        // Commands act on the click alone, unlike tabs and strips, which act on the press.
        EXPECT_EQ(requests_of(command, {press(1, 1), click(1), wheel(1)}), std::vector<b::EditorRequest>{c.request});
    }
    b::PresetCommand save(b::COMMAND_SAVE);
    attach(save, SAVE);
    // A double click is not merged: each of its clicks makes a request.
    EXPECT_EQ(requests_of(save, {click(1), click(2)}).size(), 2u);
    // A number that names no command is refused on construction, so it cannot turn up later as a
    // button without effect.
    EXPECT_THROW(b::PresetCommand(7), base::error::ProgramError);
}

}  // namespace
