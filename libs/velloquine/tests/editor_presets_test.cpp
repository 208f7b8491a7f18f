/*
 * Drives the preset side of the editor state without an engine, a disk or a window: loading,
 * stepping, saving, importing, file drops, random sounds and the field that shows the current
 * preset. Fixture builds an EditorState over a RecordingLink, so what the state sends lands in the
 * fixture's own vector, next to the model values. install() has to come before a test that steps
 * or saves with success, since it hands the state its store and factory table. Tests of refusals
 * take a Snapshot first and compare it with one taken afterwards. Random sounds depend on their
 * seed, so they are checked against exact values.
 */
#include "velloquine/editor/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "io_fakes.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_bridge/side.hpp"

namespace {

using velloquine::browser::Place;
using velloquine::editor::EditorState;
using velloquine::editor::presets::import_drop_files;
using velloquine::editor::presets::import_drop_values;
using velloquine::editor::presets::IoEvent;
using velloquine::editor::presets::PresetIo;
using velloquine::editor::presets::RandomSound;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;
using velloquine::presets::PresetStore;
using velloquine::random::Rng;
using velloquine::random::Seed;
using velloquine_bridge::event::EngineEvent;
using velloquine_bridge::event::EventTag;
using velloquine_model::model::Edit;
using velloquine_model::model::ORIGIN_EDITOR;
using velloquine_model::param::ParamSpec;
using velloquine_model::preset::AppVersion;
using velloquine_model::preset::FactoryPreset;
using velloquine_model::preset::Preset;

constexpr std::array<std::string_view, 3> MODES = {"A", "B", "C"};
// A stepped value is an index into its labels, so the default 2.0 below means "0" and 4.0 means
// "+2".
constexpr std::array<std::string_view, 5> SEMIS = {"-2", "-1", "0", "+1", "+2"};

// Continuous, stepped and toggle rows; host ids differ from positions, so a mix-up shows.
constexpr std::array<ParamSpec, 6> TABLE = [] {
    std::array<ParamSpec, 6> t{};
    // Cutoff sets no min or max, so it keeps ParamSpec's own. The preset texts in the tests
    // address it as p10, by its id 10, while model.values holds it at position 0.
    t[0].name = "Cutoff";
    t[0].default_value = 0.5f;
    t[0].id = 10;
    t[1] = ParamSpec::stepped("Mode", MODES, 0.0f, 11);
    t[2].name = "Drive";
    t[2].min = -6.0f;
    t[2].max = 10.0f;
    t[2].default_value = 2.0f;
    t[2].id = 12;
    t[3] = ParamSpec::toggle("Sync", 0.0f, 13);
    t[4] = ParamSpec::stepped("Semi", SEMIS, 2.0f, 14);
    t[5] = ParamSpec::toggle("Mono", 1.0f, 15);
    return t;
}();

constexpr velloquine_core::layout::Layout LAYOUT{{}, {}, {1120, 570}};

// Keeps the sent events in order in the caller's vector and does nothing for polls and loads. It
// holds a reference to the vector, which must therefore outlive the link.
class RecordingLink final : public velloquine_bridge::link::EngineLink {
public:
    explicit RecordingLink(std::vector<EngineEvent>& sent) : sent_(sent) {}
    void send(const EngineEvent& event) override { sent_.push_back(event); }
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }

private:
    std::vector<EngineEvent>& sent_;
    velloquine_bridge::side::Telemetry telemetry_ = velloquine_bridge::side::telemetry_with_frame(0);
};

// The least text that these tests use as a preset: marker line, format and name. The body is added
// as it is, so its lines must bring their own line ends.
std::string preset_text(const std::string& name, const std::string& body = "") {
    return "# velloquine preset\nformat = 1\nname = " + name + "\n" + body;
}

// The third entry does not parse, on purpose. Tests that walk through the list take first(2) to
// stay clear of it, while the failure test steps onto it from "Sub".
const std::array<FactoryPreset, 3> FACTORY = {
    FactoryPreset{"Bass", "Deep", "# velloquine preset\nformat = 1\nname = Deep\np10 = 0.1\n"},
    FactoryPreset{"Bass", "Sub", "# velloquine preset\nformat = 1\nname = Sub\np10 = 0.2\n"},
    FactoryPreset{"Pad", "Broken", "not a preset"},
};

// An editor state over a recording link, with the product stamped when asked.
struct Fixture {
    // Declared before state because the link inside state keeps a reference to it: members are
    // built in this order and destroyed in reverse, so the vector outlives the link.
    std::vector<EngineEvent> sent;
    EditorState state{LAYOUT, TABLE, {}, std::make_unique<RecordingLink>(sent)};

    // A MemoryStore holding the given user presets (each a path and a cutoff value).
    void install(std::span<const FactoryPreset> factory, const std::vector<std::pair<PresetPath, float>>& user = {}) {
        auto store = std::make_unique<MemoryStore>();
        for (const auto& [path, cutoff] : user) {
            // to_string writes six decimals, so 0.3f is stored as "p10 = 0.300000". A cutoff that
            // needs more digits would not come back exactly.
            EXPECT_TRUE(store->write(path, preset_text(path.name, "p10 = " + std::to_string(cutoff) + "\n")));
        }
        state.set_presets(std::move(store), factory);
    }

    // The stored text; none when the store gives none.
    std::optional<std::string> read(const PresetPath& path) {
        const auto store = state.preset_session->store.borrow();
        auto text = (*store)->read(path);
        return text ? std::move(text).value() : std::nullopt;
    }

    std::size_t undo_steps() const { return state.model.undo_stack.undo.size(); }
};

// Everything a failed action must leave alone.
struct Snapshot {
    std::optional<std::string> name;
    std::optional<Place> place;
    std::vector<float> values;
    std::size_t undo_steps;
    std::size_t sent;
    bool modified;

    explicit Snapshot(const Fixture& f)
        : name(f.state.current_name),
          place(f.state.current_place),
          values(f.state.model.values),
          undo_steps(f.undo_steps()),
          sent(f.sent.size()),
          modified(f.state.modified) {}
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One whole gesture, so one undo step, flushed at once. The flush puts the events in the fixture's
// vector before the function returns; a test that looks at later events must clear the vector
// after this call.
void edit(EditorState& state, std::uint32_t index, float value) {
    Edit e(state.model, ORIGIN_EDITOR);
    e.begin(index);
    e.set(index, value);
    e.end(index);
    state.flush_engine();
}

// --- loading ------------------------------------------------------------------------

TEST(LoadPreset, SendsThePresetEventBeforeItsValuesAsOneUndoStep) {
    Fixture f;
    edit(f.state, 2, 5.0f);  // an edit before the load must reach the engine before tag 4
    f.state.random_flavour = "Bass";
    ASSERT_TRUE(f.state.modified);
    f.sent.clear();
    f.state.take_host_flush_wanted();
    const std::size_t steps = f.undo_steps();

    Preset preset;
    preset.name = "Deep";
    preset.comment = "low and slow";
    // The values are keyed by host id: 10 is Cutoff, 11 Mode, 13 Sync. Drive, Semi and Mono are
    // left out and so get their defaults.
    preset.values = {{10, 0.25f}, {11, 2.0f}, {13, std::nanf("")}};
    f.state.load_preset(preset);

    ASSERT_FALSE(f.sent.empty());
    EXPECT_EQ(f.sent.front().tag, EventTag::PresetLoaded);
    EXPECT_EQ(
        std::count_if(f.sent.begin(), f.sent.end(), [](const auto& e) { return e.tag == EventTag::PresetLoaded; }), 1);
    std::vector<std::pair<std::uint32_t, float>> sets;
    for (const auto& e : f.sent) {
        // arg is the position in the table and not the host id: the list below has 0, 1 and 2
        // where the ids are 10, 11 and 12. Semi and Mono are missing because they already stood at
        // their defaults, and an unchanged value is not sent.
        if (e.tag == EventTag::SetParam) sets.emplace_back(e.arg, e.value);
    }
    // Drive goes back to its default; a NaN toggle takes its default, which it already has.
    EXPECT_EQ(sets, (std::vector<std::pair<std::uint32_t, float>>{{0, 0.25f}, {1, 2.0f}, {2, 2.0f}}));
    EXPECT_EQ(f.undo_steps(), steps + 1);
    EXPECT_TRUE(f.state.take_host_flush_wanted());
    EXPECT_FALSE(f.state.modified);
    EXPECT_FALSE(f.state.loading);
    EXPECT_EQ(f.state.current_name, "Deep");
    EXPECT_EQ(f.state.comment, "low and slow");
    EXPECT_EQ(f.state.random_flavour, std::nullopt);

    // The same sound again: nothing changes, so no undo step, but the engine still reloads.
    f.sent.clear();
    f.state.modified = true;
    f.state.load_preset(preset);
    EXPECT_EQ(f.undo_steps(), steps + 1);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent.front().tag, EventTag::PresetLoaded);
    EXPECT_FALSE(f.state.modified);

    // One undo takes the whole load back.
    f.state.model.undo();
    f.state.flush_engine();
    EXPECT_EQ(f.state.model.values[0], 0.5f);
    // Drive is at 5.0 and not at its default 2.0: the edit from before the load is a step of its
    // own and is still in place.
    EXPECT_EQ(f.state.model.values[2], 5.0f);
}

TEST(LoadPreset, LeavesThePlaceToTheCaller) {
    Fixture f;
    // load_preset sets name and comment but not the place. step_preset moves the place to where it
    // found the preset, and an import clears it.
    f.state.current_place = Place::factory("Bass");
    Preset preset;
    preset.name = "X";
    f.state.load_preset(preset);
    EXPECT_EQ(f.state.current_place, Place::factory("Bass"));
    EXPECT_EQ(f.state.comment, std::nullopt);
}

// --- stepping -----------------------------------------------------------------------

struct Step {
    bool next;
    const char* name;
    Place place;
};

// The order is the factory table, then the user preset outside folders, then the one in a folder,
// as one ring. The walk ends on "Mine", so the cutoff checked after it is 0.3 from that preset's
// text.
TEST(StepPreset, WalksFactoryThenUserPresetsWrappingBothWays) {
    Fixture f;
    f.install(std::span(FACTORY).first(2), {{{std::nullopt, "Mine"}, 0.3f}, {{std::string("Pads"), "Warm"}, 0.4f}});

    const Step walk[] = {
        {true, "Deep", Place::factory("Bass")},  // no current preset: the first
        {true, "Sub", Place::factory("Bass")},
        {true, "Mine", Place::user(std::nullopt)},
        {true, "Warm", Place::user("Pads")},
        {true, "Deep", Place::factory("Bass")},  // past the last user preset: the first factory one
        {false, "Warm", Place::user("Pads")},    // before the first factory preset: the last user one
        {false, "Mine", Place::user(std::nullopt)},
    };
    for (const auto& step : walk) {
        ASSERT_TRUE(f.state.step_preset(step.next)) << step.name;
        EXPECT_EQ(f.state.current_name, step.name);
        EXPECT_EQ(f.state.current_place, step.place) << step.name;
    }
    EXPECT_FLOAT_EQ(f.state.model.values[0], 0.3f);

    f.state.init_preset();
    ASSERT_TRUE(f.state.step_preset(false));
    EXPECT_EQ(f.state.current_name, "Warm");
}

// Lists a preset it cannot read: one removed between listing and reading, or, given a
// reason, a damaged one.
class VanishingStore final : public PresetStore {
public:
    explicit VanishingStore(std::optional<std::string> why = std::nullopt) : why_(std::move(why)) {}
    std::vector<Folder> tree() const override { return {Folder{std::nullopt, {"Gone"}}}; }
    // The two answers mean different things: a failure carries a reason, which ends up in the
    // message after the preset's name, while a success that holds none means the preset is not
    // there and ends as "has gone".
    velloquine::presets::Result<std::optional<std::string>> read(const PresetPath&) const override {
        if (why_) return base::result::failure(*why_);
        return std::optional<std::string>();
    }
    velloquine::presets::Status write(const PresetPath&, std::string_view) override { return base::result::ok(); }
    velloquine::presets::Status remove(const PresetPath&) override { return base::result::ok(); }
    velloquine::presets::Status add_folder(std::string_view) override { return base::result::ok(); }
    velloquine::presets::Status rename_folder(std::string_view, std::string_view) override {
        return base::result::ok();
    }
    velloquine::presets::Status remove_folder(std::string_view) override { return base::result::ok(); }

private:
    std::optional<std::string> why_;
};

TEST(StepPreset, FailuresKeepTheCurrentPreset) {
    const struct {
        const char* what;
        std::function<void(Fixture&)> setup;
        bool next;
        std::string message;
    } cases[] = {
        {"no session", [](Fixture&) {}, true, "No presets yet"},
        {"empty session", [](Fixture& f) { f.install({}); }, false, "No presets yet"},
        {"removed behind the editor's back",
         [](Fixture& f) { f.state.set_presets(std::make_unique<VanishingStore>(), {}); }, true,
         "\u201CGone\u201D has gone"},
        {"listed but unreadable",
         [](Fixture& f) { f.state.set_presets(std::make_unique<VanishingStore>("not UTF-8 text"), {}); }, true,
         "\u201CGone\u201D: not UTF-8 text"},
        {"unparsable factory text", [](Fixture& f) { f.install(FACTORY); }, true,
         "\u201CBroken\u201D: " + Preset::parse("not a preset").message()},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.setup(f);
        // Names Bass/Sub as current by hand. With the FACTORY table the next preset is then
        // Pad/Broken; in the VanishingStore cases the factory table is empty, so there is no Sub
        // to step on from and "Gone" is the one choice.
        f.state.current_name = "Sub";
        f.state.current_place = Place::factory("Bass");
        // Gives the state an undo step, a raised modified flag and a value off its default, so
        // that a failure that reset one of them would show.
        edit(f.state, 0, 0.9f);
        const Snapshot before(f);
        const auto stepped = f.state.step_preset(c.next);
        ASSERT_FALSE(stepped) << c.what;
        EXPECT_EQ(stepped.message(), c.message) << c.what;
        EXPECT_TRUE(Snapshot(f) == before) << c.what;
    }
}

// --- init, capture and save ---------------------------------------------------------

TEST(InitPreset, DefaultsEverythingAndNamesTheSoundInit) {
    Fixture f;
    f.install(FACTORY);
    ASSERT_TRUE(f.state.step_preset(true));
    f.state.comment = "kept?";
    f.state.init_preset();
    EXPECT_EQ(f.state.current_name, std::nullopt);
    EXPECT_EQ(f.state.current_place, std::nullopt);
    EXPECT_EQ(f.state.comment, std::nullopt);
    for (std::size_t i = 0; i < TABLE.size(); ++i) EXPECT_EQ(f.state.model.values[i], TABLE[i].default_value) << i;

    f.state.product = AppVersion{"Lumintrope", "0.1.7"};
    // With no current name the text is titled "Init", though current_name itself stays none.
    // Parsing the text back and mapping it through values_for must give the model's values again,
    // which shows that writing and reading agree on the host ids.
    const auto [name, text] = f.state.current_preset_text();
    EXPECT_EQ(name, "Init");
    const auto parsed = Preset::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().name, "Init");
    EXPECT_EQ(parsed.value().product, "Lumintrope");
    EXPECT_EQ(parsed.value().version, "0.1.7");
    EXPECT_EQ(Preset::values_for(parsed.value(), TABLE), f.state.model.values);
}

TEST(CapturePreset, HoldsEveryValueByHostIdWithTheComment) {
    Fixture f;
    edit(f.state, 4, 4.0f);
    f.state.comment = "bright";
    const Preset preset = f.state.capture_preset("Now");
    EXPECT_EQ(preset.name, "Now");
    ASSERT_EQ(preset.values.size(), TABLE.size());
    // Position 4 carries host id 14: a preset speaks of ids, so a saved value does not depend on
    // where its row stands in the table.
    EXPECT_EQ(preset.values[4].id, 14u);
    EXPECT_EQ(preset.values[4].value, 4.0f);
    EXPECT_EQ(preset.comment, "bright");
    EXPECT_EQ(preset.product, std::nullopt);
}

TEST(WriteUserPreset, SavesAndBecomesTheCurrentPresetAsTheStoreKeepsIt) {
    Fixture f;
    f.install(std::span(FACTORY).first(2), {{{std::string("Bass"), "Zed"}, 0.7f}});
    edit(f.state, 0, 0.6f);
    // Spaces at the ends of name and folder are trimmed before the preset is stored, and the
    // trimmed forms become the current name and place. Otherwise the next step would look for a
    // name the store does not have.
    ASSERT_TRUE(f.state.write_user_preset("  Deep  ", std::string(" Bass ")));
    EXPECT_EQ(f.state.current_name, "Deep");
    EXPECT_EQ(f.state.current_place, Place::user("Bass"));
    EXPECT_FALSE(f.state.modified);
    const auto text = f.read({std::string("Bass"), "Deep"});
    ASSERT_TRUE(text);
    EXPECT_EQ(Preset::parse(*text).value().name, "Deep");

    // The cleaned name is found again: the next preset after it is the one that follows.
    ASSERT_TRUE(f.state.step_preset(true));
    // There is a Deep in both halves: factory Bass/Deep and the user one just saved. Reaching Zed
    // shows that the place tells them apart, as after the factory one comes Sub.
    EXPECT_EQ(f.state.current_name, "Zed");

    // Saving in place writes over the current user preset.
    edit(f.state, 0, 0.125f);
    ASSERT_TRUE(f.state.modified);
    const auto saved = f.state.save_preset_in_place();
    // Two layers: the optional is none when there is no user preset to write over, and inside it
    // is the outcome of the write. Testing the optional alone would take a failed write for a
    // success.
    ASSERT_TRUE(saved && *saved);
    EXPECT_FALSE(f.state.modified);
    EXPECT_EQ(Preset::values_for(Preset::parse(*f.read({std::string("Bass"), "Zed"})).value(), TABLE)[0], 0.125f);
}

TEST(WriteUserPreset, RefusalsChangeNothing) {
    Fixture f;
    f.install(FACTORY);
    ASSERT_TRUE(f.state.step_preset(true));  // a factory preset
    edit(f.state, 0, 0.9f);
    const Snapshot before(f);

    // The current preset is a factory one, which can't be written over: the answer is none, not a
    // failure. The tree still shows the unnamed folder with nothing in it, so no user copy was
    // made either.
    EXPECT_EQ(f.state.save_preset_in_place(), std::nullopt);
    EXPECT_EQ(f.state.preset_session->store.borrow()->get()->tree(), (std::vector<Folder>{{std::nullopt, {}}}));

    const auto refused = f.state.write_user_preset("a/b", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), velloquine::presets::valid_name("a/b").message());
    EXPECT_TRUE(Snapshot(f) == before);

    Fixture bare;
    bare.state.current_name = "Mine";
    bare.state.current_place = Place::user(std::nullopt);
    const auto none = bare.state.write_user_preset("Mine", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.message(), "no presets");
    // Here the place is a user one, so a save is tried and fails for want of a session: the
    // optional holds a failure. Once the name is gone, there is nothing to save over and the
    // answer is none again.
    const auto in_place = bare.state.save_preset_in_place();
    ASSERT_TRUE(in_place);
    EXPECT_FALSE(*in_place);

    bare.state.current_name.reset();
    EXPECT_EQ(bare.state.save_preset_in_place(), std::nullopt);
}

TEST(PresetSetup, HandsOutTheSessionsStoreAndFactoryTable) {
    Fixture f;
    EXPECT_FALSE(f.state.preset_setup());
    f.install(FACTORY);
    auto setup = f.state.preset_setup();
    ASSERT_TRUE(setup);
    // Written through the handle from preset_setup and read back through the session, so both must
    // be the same store and not copies.
    ASSERT_TRUE(setup->store->write({std::nullopt, "Via Dialog"}, preset_text("Via Dialog")));
    EXPECT_TRUE(f.read({std::nullopt, "Via Dialog"}));
    EXPECT_EQ(setup->factory.size(), FACTORY.size());
}

// --- imports ------------------------------------------------------------------------

TEST(ImportAndFlash, PresetsAndLibrariesReportOnTheStatusLine) {
    const std::string library = "# velloquine preset library\nlibrary = 1\n\n[Bass/Deep]\n" + preset_text("Deep");
    const std::string other = preset_text("Alien", "product = Othersynth\np10 = 0.9\n");
    const struct {
        const char* what;
        bool session;
        std::string text;
        std::string status;
        // True where the text becomes the current sound. A library does not, even when it
        // succeeds: its presets go to the store and the current sound stays.
        bool loads;
    } cases[] = {
        {"a preset", false, preset_text("Pluck", "p10 = 0.75\n"), "Imported \u201CPluck\u201D", true},
        {"another product's preset", true, other, "Couldn't import: it is a Othersynth preset, not Lumintrope", false},
        {"a preset of another version", true, preset_text("Old", "version = 0.2.0\n"),
         "Couldn't import: it was made by Lumintrope 0.2.0; this is 0.1.7, which reads 0.1.x", false},
        {"not a preset", true, "hello", "Couldn't import: " + Preset::parse("hello").message(), false},
        {"a library", true, library, "Imported 1 preset", false},
        {"a library without a user store", false, library, "Couldn't import: this editor keeps no user presets", false},
        {"a library of another product", true, "# velloquine preset library\nlibrary = 1\nproduct = Othersynth\n",
         "Couldn't import: it is a Othersynth preset, not Lumintrope", false},
        {"a broken library", true, "# velloquine preset library\n", "Couldn't import: no `library = ...` line", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        // With this stamp a preset from 0.1.x is read and one from 0.2.0 is refused. A text that
        // names no product or version, such as "Pluck", passes.
        f.state.product = AppVersion{"Lumintrope", "0.1.7"};
        // A single preset needs no session, as it is loaded and not stored; a library without one
        // is refused.
        if (c.session) f.install({});
        f.state.current_name = "Before";
        f.state.current_place = Place::factory("Bass");
        const Snapshot before(f);
        f.state.import_and_flash(c.text);
        EXPECT_EQ(f.state.status, c.status) << c.what;
        if (c.loads) {
            EXPECT_EQ(f.state.current_name, "Pluck");
            EXPECT_EQ(f.state.current_place, std::nullopt);
            EXPECT_EQ(f.state.model.values[0], 0.75f);
        } else {
            EXPECT_TRUE(Snapshot(f) == before) << c.what;
        }
    }
}

TEST(ImportPresetText, AnswersTheNameInTheText) {
    Fixture f;  // no product: no check
    const auto imported = f.state.import_preset_text(preset_text("Alien", "product = Othersynth\n"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported.value(), "Alien");
    EXPECT_EQ(f.state.current_name, "Alien");
}

// --- dropped files ------------------------------------------------------------------

// The editor reads no files itself: the preset I/O service does (the native one is tested
// with real files beside it), so these list what each path reads as.
class DropTest : public ::testing::Test {
protected:
    void SetUp() override { f.state.set_preset_io(files); }

    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = "/drops/" + name;
        files->file(path, bytes);
        return path;
    }

    std::shared_ptr<io_fakes::ListedFiles> files = std::make_shared<io_fakes::ListedFiles>();
    Fixture f;
};

TEST_F(DropTest, ImportsImportableFilesInOrderKeepingTheLastOutcome) {
    f.install({});
    const std::vector<std::string> paths = {
        file("notes.txt", preset_text("Ignored")),
        file("Pluck.PRESET", preset_text("Pluck", "p10 = 0.75\n")),
        file("Bank.presetbank", "# velloquine preset library\nlibrary = 1\n\n[Lead]\n" + preset_text("Lead")),
    };
    // Three rules meet here. The ending is matched without regard to case, so "Pluck.PRESET"
    // counts. The status line shows the last file's outcome, the library's. The current sound is
    // still Pluck, because importing a library does not load one.
    EXPECT_TRUE(import_drop_files(f.state, paths));
    EXPECT_EQ(f.state.status, "Imported 1 preset");
    EXPECT_EQ(f.state.current_name, "Pluck");
    EXPECT_TRUE(f.read({std::nullopt, "Lead"}));
    EXPECT_EQ(files->asked, (std::vector<std::string>{paths[1], paths[2]})) << "notes.txt is never read";
}

TEST_F(DropTest, RefusedFilesReportWhyAndOthersAreNotTaken) {
    files->refused("/drops/latin.preset", "not UTF-8 text");
    files->refused("/drops/big.preset", "too large");
    const struct {
        const char* what;
        std::vector<std::string> paths;
        // Says that a name in the drop was importable, not that the import worked: a missing file
        // is taken and then reported, while notes.txt is left alone and the status line stays
        // untouched.
        bool taken;
        std::optional<std::string> status;
    } cases[] = {
        {"an unimportable name", {file("notes.txt", preset_text("X"))}, false, std::nullopt},
        {"nothing", {}, false, std::nullopt},
        {"a missing file", {"/drops/gone.preset"}, true, "Couldn't import: No such file or directory"},
        {"not UTF-8", {"/drops/latin.preset"}, true, "Couldn't import: not UTF-8 text"},
        {"too large", {"/drops/big.preset"}, true, "Couldn't import: too large"},
        {"a good file then a bad one",
         {file("ok.preset", preset_text("Ok")), "/drops/gone.preset"},
         true,
         "Couldn't import: No such file or directory"},
    };
    for (const auto& c : cases) {
        Fixture g;
        g.state.set_preset_io(files);
        const auto taken = import_drop_files(g.state, c.paths);
        EXPECT_EQ(taken, c.taken) << c.what;
        // In the last case ok.preset comes first and gone.preset fails after it; the later outcome
        // is what the status shows.
        EXPECT_EQ(g.state.status, c.status) << c.what;
    }

    // Without a service there is nothing to read files with.
    Fixture bare;
    EXPECT_TRUE(import_drop_files(bare.state, std::vector{file("ok.preset", preset_text("Ok"))}));
    EXPECT_EQ(bare.state.status, "Couldn't import: files can't be read here");
    EXPECT_EQ(bare.state.current_name, std::nullopt);
}

// Shaped as the input records' drop payload.
struct Files {
    std::vector<std::string> paths;
};
struct Values {
    std::vector<std::uint32_t> values;
};

// import_drop is given the test's own structs, so it has to work from their members paths and
// values and not from fixed types.
TEST_F(DropTest, APayloadGoesByItsKind) {
    using Payload = std::variant<Files, Values>;
    EXPECT_TRUE(
        velloquine::editor::presets::import_drop(f.state, Payload{Files{{file("a.preset", preset_text("A"))}}}));
    EXPECT_EQ(f.state.current_name, "A");
    EXPECT_FALSE(velloquine::editor::presets::import_drop(f.state, Payload{Values{{1, 2}}}));
}

TEST_F(DropTest, FileNamesAreReadAsLossyText) {
    // An ill-formed name still ends in ".preset" once its bad byte is replaced.
    const std::string path = file("Bad\xFF.preset", preset_text("Odd"));
    EXPECT_TRUE(import_drop_files(f.state, std::vector{path}));
    // The message takes the name from the text, Odd, and not from the file name.
    EXPECT_EQ(f.state.status, "Imported \u201COdd\u201D");
}

// Records the values dropped on it and the events it was asked for.
class ScriptedIo final : public PresetIo {
public:
    bool import_dropped(std::span<const std::uint32_t> values) override {
        // Copied, because a span does not own its values and they may be gone after the call.
        dropped.assign(values.begin(), values.end());
        return true;
    }
    std::optional<IoEvent> take_event() override {
        if (events.empty()) return std::nullopt;
        IoEvent e = std::move(events.front());
        events.pop_front();
        return e;
    }
    std::vector<std::uint32_t> dropped;
    std::deque<IoEvent> events;
};

TEST(PresetIoService, DefaultsOfferNothingAndValueDropsGoToTheService) {
    // PresetIo can be made on its own, so a service overrides just what it offers. The yes-or-no
    // calls then answer false, and share and read_file fail with a sentence fit for the status
    // line, where the drop test sees the same words after "Couldn't import:".
    PresetIo plain;
    EXPECT_FALSE(plain.can_share());
    const auto shared = plain.share("text");
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.message(), "sharing isn't available here");
    EXPECT_FALSE(plain.take_event());
    const auto read = plain.read_file("/tmp/x.preset");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(), "files can't be read here");
    const std::uint32_t values[] = {1, 2, 3};
    EXPECT_FALSE(plain.import_dropped(values));

    Fixture f;
    // No service is set yet, so nothing can take the values and the drop is refused.
    EXPECT_FALSE(import_drop_values(f.state, values));
    auto io = std::make_shared<ScriptedIo>();
    f.state.set_preset_io(io);
    EXPECT_TRUE(import_drop_values(f.state, values));
    EXPECT_EQ(io->dropped, (std::vector<std::uint32_t>{1, 2, 3}));
}

// --- random -------------------------------------------------------------------------

TEST(RandomisePreset, DrawsReproducibleSeedsFromTheEditorsStream) {
    Fixture f;
    f.state.current_place = Place::factory("Bass");
    f.state.randomise_preset();
    // The stored state moves on with each draw. Here it becomes the number that Seed{0}'s
    // generator gives first, as the generator test below shows, and the second draw goes on from
    // there.
    EXPECT_EQ(f.state.seed_state, 0x7BBCB40D550682D0u);
    EXPECT_EQ(f.state.current_name, "Random");
    EXPECT_EQ(f.state.comment, "Random, seed 0SJFX");
    EXPECT_EQ(f.state.current_place, std::nullopt);
    EXPECT_EQ(f.state.last_flavour, std::nullopt);

    f.state.randomise_preset();
    EXPECT_EQ(f.state.seed_state, 0xC10775CED5CD196Au);
    EXPECT_EQ(f.state.comment, "Random, seed 554CW");
}

// The product's flavour prediction: a fresh generator of the seed, output mod 9.
std::size_t product_flavour(Seed seed) { return seed.rng().next() % 9; }

TEST(RandomisePreset, AvoidsTheLastFlavourHalfOfTheTime) {
    const struct {
        std::uint64_t seed_state;
        std::size_t last_flavour;
        const char* seed_text;
        std::uint32_t seed;
    } cases[] = {
        {0, 1, "0SJFX", 838141},   // same flavour, but U = 0.7022: the seed stays
        {1, 4, "4TV6V", 5074139},  // 7749364 has flavour 4 again and U = 0.3714: re-rolled
    };
    for (const auto& c : cases) {
        Fixture f;
        f.state.flavour_hook = product_flavour;
        f.state.seed_state = c.seed_state;
        f.state.last_flavour = c.last_flavour;
        f.state.randomise_preset();
        EXPECT_EQ(f.state.comment, std::string("Random, seed ") + c.seed_text);
        // What is remembered is the flavour of the seed finally used: 1 for the seed that stayed,
        // 2 for the re-rolled one, not the 4 that was thrown away.
        EXPECT_EQ(f.state.last_flavour, product_flavour(Seed{c.seed}));
    }
    // Pins what the table rests on: if the generator or the modulo changed, these would fail and
    // show that the rows need new seeds, not that the re-roll broke.
    ASSERT_EQ(product_flavour(Seed{838141}), 1u);
    ASSERT_EQ(product_flavour(Seed{7749364}), 4u);
    ASSERT_EQ(product_flavour(Seed{5074139}), 2u);
}

TEST(RandomisePresetSeeded, FallbackDrawsEveryParameterOverItsRange) {
    Fixture f;
    std::vector<std::vector<float>> sounds;
    for (std::uint32_t seed = 0; seed < 64; ++seed) {
        f.state.randomise_preset_seeded(Seed{seed});
        const auto& v = f.state.model.values;
        for (std::size_t i = 0; i < TABLE.size(); ++i) {
            const ParamSpec& spec = TABLE[i];
            ASSERT_GE(v[i], spec.min) << spec.name;
            ASSERT_LE(v[i], spec.max) << spec.name;
            // Discrete rows hold an index, so the value must be whole and below the label count:
            // 0, 1 or 2 for Mode, 0 to 4 for Semi.
            if (spec.kind.discrete()) {
                ASSERT_EQ(v[i], std::floor(v[i])) << spec.name;
                ASSERT_LT(v[i], static_cast<float>(spec.labels().size())) << spec.name;
            }
        }
        sounds.push_back(v);
    }
    // Each option turns up somewhere, and the continuous rows vary.
    for (const std::size_t i : {1u, 3u, 4u, 5u}) {
        std::set<float> seen;
        for (const auto& s : sounds) seen.insert(s[i]);
        // A draw that left out the top option would show here, since Semi would then give four
        // values instead of five. The 64 seeds are fixed, so the outcome does not change from run
        // to run.
        EXPECT_EQ(seen.size(), TABLE[i].labels().size()) << TABLE[i].name;
    }
    std::set<float> cutoffs;
    for (const auto& s : sounds) cutoffs.insert(s[0]);
    EXPECT_GT(cutoffs.size(), 60u);

    // One seed, one sound, whatever came before.
    f.state.randomise_preset_seeded(Seed{7});
    // Before this call the model held the sound of seed 63, so equality shows that the current
    // values have no part in the fallback.
    EXPECT_EQ(f.state.model.values, sounds[7]);
    EXPECT_EQ(f.state.comment, "Random, seed 00007");
    EXPECT_EQ(f.state.random_flavour, std::nullopt);

    // The first row takes the first output's uniform number.
    Rng rng = Seed{7}.rng();
    // Rows are drawn in table order, one output each for these two, so the order of the two checks
    // counts: Cutoff takes the first number over its range, Mode the second modulo its 3 options.
    // Swapping the rows would change what a known seed sounds like.
    EXPECT_EQ(sounds[7][0], TABLE[0].denormalize(rng.uniform()));
    EXPECT_EQ(sounds[7][1], static_cast<float>(rng.next() % 3));
}

TEST(RandomisePresetSeeded, TheProductsGeneratorNamesTheSound) {
    Fixture f;
    // Moves Drive off its default of 2.0, so that the current values and the defaults handed to
    // the hook can be told apart.
    edit(f.state, 2, 7.0f);
    std::vector<float> seen_current;
    std::vector<float> seen_defaults;
    std::uint64_t first_output = 0;
    f.state.random_sound_hook = [&](Rng& rng, std::span<const float> current, std::span<const float> defaults) {
        seen_current.assign(current.begin(), current.end());
        seen_defaults.assign(defaults.begin(), defaults.end());
        first_output = rng.next();
        // One value more than there are parameters: it is ignored.
        return RandomSound{{0.25f, 1.0f, 3.0f, 1.0f, 4.0f, 0.0f, 99.0f}, "Wistful Sock", "Bass", "Random Bass"};
    };
    f.state.random_flavour = "stale";
    f.state.randomise_preset_seeded(Seed{0});
    EXPECT_EQ(first_output, 0x7BBCB40D550682D0u);
    EXPECT_EQ(seen_current[2], 7.0f);
    EXPECT_EQ(seen_defaults, (std::vector<float>{0.5f, 0.0f, 2.0f, 0.0f, 2.0f, 1.0f}));
    EXPECT_EQ(f.state.model.values, (std::vector<float>{0.25f, 1.0f, 3.0f, 1.0f, 4.0f, 0.0f}));
    EXPECT_EQ(f.state.current_name, "Wistful Sock");
    // The title goes in front of the seed, while the sound's own name goes to current_name.
    EXPECT_EQ(f.state.comment, "Random Bass, seed 00000");
    EXPECT_EQ(f.state.random_flavour, "Bass");

    // Fewer values than parameters: the rest take their defaults; no title: "Random".
    f.state.random_sound_hook = [](Rng&, std::span<const float>, std::span<const float>) {
        return RandomSound{{0.75f}, "Achy Marrow", std::nullopt, std::nullopt};
    };
    f.state.randomise_preset_seeded(Seed{1});
    // 0.75 covers Cutoff alone; the other five are the table's defaults, although the model held
    // 1, 3, 1, 4 and 0 from the sound before.
    EXPECT_EQ(f.state.model.values, (std::vector<float>{0.75f, 0.0f, 2.0f, 0.0f, 2.0f, 1.0f}));
    EXPECT_EQ(f.state.comment, "Random, seed 00001");
    // The second sound has no flavour, so "Bass" from the first must be cleared and not carried
    // over.
    EXPECT_EQ(f.state.random_flavour, std::nullopt);
}

// ---- the preset field ----------------------------------------------------------------

TEST(PresetField, UpdatesOnlyWhenNameStatusOrMarkMoves) {
    Fixture f;
    velloquine::editor::presets::PresetField field(velloquine::tooltip::Lettering::shared());
    // A new field already stands at no name, no status and no mark, so the first update against a
    // new state finds nothing to redraw.
    EXPECT_FALSE(field.update(f.state)) << "Init, as made";
    f.state.current_name = "Glass";
    EXPECT_TRUE(field.update(f.state));
    EXPECT_FALSE(field.update(f.state));
    f.state.modified = true;
    EXPECT_TRUE(field.update(f.state));
    f.state.status = "Saved";
    EXPECT_TRUE(field.update(f.state));
    EXPECT_EQ(field.name(), std::optional<std::string>("Glass"));
    EXPECT_EQ(field.status(), std::optional<std::string>("Saved"));
    EXPECT_TRUE(field.modified());
    // Going back to none counts as a change too; otherwise the old status would stay on screen.
    f.state.status.reset();
    EXPECT_TRUE(field.update(f.state));
}

class PresetFieldPixels : public ::testing::TestWithParam<float> {};

// What the field shows at a zoom: (name, status, modified) drawn into a 260 x 40 pixmap.
std::vector<std::uint8_t> field_pixels(float s, std::optional<std::string> name, std::optional<std::string> status,
                                       bool modified) {
    Fixture f;
    f.state.current_name = std::move(name);
    f.state.status = std::move(status);
    f.state.modified = modified;
    velloquine::editor::presets::PresetField field(velloquine::tooltip::Lettering::shared());
    // draw() is not given the state, so it paints what update() last took in; without this call
    // the arguments would have no effect on the pixels.
    field.update(f.state);
    auto pixmap =
        velloquine_core::draw::Pixmap::make(static_cast<std::uint32_t>(260 * s), static_cast<std::uint32_t>(40 * s));
    // The rectangle stays the same at each zoom and the transform does the scaling, to match a
    // pixmap that is 520 x 80 at zoom 2.
    field.draw(pixmap->view(), {5, 8, 246, 24}, velloquine_core::draw::Transform::scale(s, s), {});
    return {pixmap->bytes().begin(), pixmap->bytes().end()};
}

TEST_P(PresetFieldPixels, TheMarkShowsOnlyWithoutAStatus) {
    const float s = GetParam();
    // A status text hides the mark: the modified flag changes nothing.
    EXPECT_EQ(field_pixels(s, "Glass", "Saved \u201CGlass\u201D", true),
              field_pixels(s, "Glass", "Saved \u201CGlass\u201D", false));
    // A status takes the name's place as well, so no name and "Glass" look alike under it.
    EXPECT_EQ(field_pixels(s, std::nullopt, "Saved", false), field_pixels(s, "Glass", "Saved", false));
    // Without one the mark is drawn, and "Init" stands in for no name.
    EXPECT_NE(field_pixels(s, "Glass", std::nullopt, true), field_pixels(s, "Glass", std::nullopt, false));
    EXPECT_EQ(field_pixels(s, std::nullopt, std::nullopt, false), field_pixels(s, "Init", std::nullopt, false));
    // Without this the equality above would also hold for a field that draws no name at all.
    EXPECT_NE(field_pixels(s, std::nullopt, std::nullopt, false), field_pixels(s, "Glass", std::nullopt, false));
}

INSTANTIATE_TEST_SUITE_P(Zooms, PresetFieldPixels, ::testing::Values(1.0f, 2.0f));

}  // namespace
