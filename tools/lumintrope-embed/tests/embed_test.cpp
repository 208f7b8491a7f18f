// The instrument's editor embedded in a host's X window, each test in an X server of its
// own: the pixels on screen against an off-screen render of a fresh editor view, the
// sizes the host is told, resizes, scales, hiding and covering, automation, the tick
// sources a host may or may not give, and hosts that pull the window or the server away.
#include "lumintrope_embed/embed.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumintrope_embed/cli.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "tool_testing/run.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_clap/gui.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"
#include "velloquine_model/controller.hpp"
#include "velloquine_model/preset.hpp"

namespace {

namespace fs = std::filesystem;
using lumintrope_embed::embed::Embedder;
using lumintrope_embed::embed::Options;
using lumintrope_embed::embed::Size;
using lumintrope_plugin::plugin::LumintropePlugin;
using velloquine_core::draw::Pixmap;
using Clock = std::chrono::steady_clock;

// Generous for a loaded machine; nothing is asserted on how long anything took.
constexpr auto DEADLINE = std::chrono::seconds(30);

const char* const NO_TICK_SOURCE = "the host offers neither timer-support nor posix-fd-support";
const char* const TICK_SOURCES_REFUSED = "the host refused both the editor's timer and its file descriptors";

// A parameter change the host automates: the instrument's Volume, to a quarter of its range.
struct Change {
    std::uint32_t index = 0;
    std::uint32_t id = 0;
    float value = 0.0f;
};

Change volume_change() {
    const auto& params = LumintropePlugin::definition().params;
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        if (params[i].name == "Volume") {
            const float v = params[i].min + 0.25f * (params[i].max - params[i].min);
            return {i, params[i].id, v};
        }
    }
    ADD_FAILURE() << "the instrument has no Volume";
    return {};
}

// What the editor must show: a fresh view over the instrument's state as its instance
// builds it, at `zoom` and backing `scale`, with the build's badge and no pointer.
Pixmap reference(float zoom, double scale, std::optional<Change> change = std::nullopt) {
    const auto& def = LumintropePlugin::definition();
    std::vector<float> defaults;
    for (const auto& spec : def.params) defaults.push_back(spec.default_value);
    auto bridge = velloquine_bridge::link::bridge_with_frame(defaults, velloquine_bridge::native::RING_CAPACITY,
                                                             def.engine_frame_size);
    velloquine::editor::EditorState state =
        LumintropePlugin::editor_state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
    state.product = velloquine_model::preset::AppVersion{def.name, def.version};
    std::unique_ptr<velloquine::presets::PresetStore> store = LumintropePlugin::preset_store();
    if (store == nullptr) store = std::make_unique<velloquine::presets::MemoryStore>();
    state.set_presets(std::move(store), def.presets);
    if (change) state.handle_host(velloquine_model::controller::HostUpdate::one(change->index, change->value));
    velloquine::editor::EditorView view(state, def.raster());
    view.set_scale(static_cast<float>(static_cast<double>(zoom) * scale));
    view.set_badge(velloquine_clap::gui::build_badge(def.version));
    view.tick(state, 1000.0);
    const auto [w, h] = view.compositor().frame_size();
    auto frame = Pixmap::make(w, h);
    view.damage_all();
    view.render(state, frame->view());
    return std::move(*frame);
}

// The instrument's faceplate at zoom 1, in logical pixels.
constexpr velloquine_clap::gui::BaseSize BASE{1120.0f, 570.0f};

Size expected_size(float zoom, double scale) {
    const auto g = velloquine_clap::gui::size_at(BASE, zoom, scale);
    return {g.width, g.height};
}

// Pixels that differ in R, G or B.
std::size_t rgb_differences(const Pixmap& a, const Pixmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return std::size_t{a.width()} * a.height() + 1;
    std::size_t differ = 0;
    const auto x = a.bytes();
    const auto y = b.bytes();
    for (std::size_t i = 0; i < x.size(); i += 4) {
        if (x[i] != y[i] || x[i + 1] != y[i + 1] || x[i + 2] != y[i + 2]) ++differ;
    }
    return differ;
}

// The test's own client of the server: the pointer, the root's resources, a window that
// covers the editor, and what the server says about a window.
class XClient {
public:
    explicit XClient(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~XClient() { xcb_disconnect(conn_); }
    bool ok() const { return xcb_connection_has_error(conn_) == 0; }

    // Far from any editor window, so nothing shows hovered.
    void warp_pointer_away() {
        xcb_warp_pointer(conn_, XCB_NONE, root_, 0, 0, 0, 0, 4500, 2350);
        sync();
    }
    void set_resources(const std::string& text) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
        sync();
    }
    // A window over the whole area where editors open, until uncover.
    void cover() {
        cover_ = xcb_generate_id(conn_);
        const std::uint32_t values[] = {0xff00ff, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, cover_, root_, 0, 0, 4000, 2000, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn_, cover_);
        sync();
    }
    void uncover() {
        xcb_destroy_window(conn_, cover_);
        sync();
    }
    bool viewable(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
        const bool seen = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return seen;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
    xcb_window_t cover_ = 0;
};

// Points this process (and so the plug-in's windows) at the test's server.
void use_display(const std::string& display) { ::setenv("DISPLAY", display.c_str(), 1); }

std::unique_ptr<Embedder> start(const std::string& display, Options options = {}) {
    options.clap_path = LUMINTROPE_CLAP_PATH;
    options.display = display;
    auto started = Embedder::start(options);
    EXPECT_TRUE(started.ok()) << started.message();
    return started.ok() ? std::move(started.value()) : nullptr;
}

// Serves the editor until its window shows `want` (R, G, B), or the deadline. On a miss
// both images go to the test's build folder for a person to compare.
::testing::AssertionResult shows(Embedder& e, const Pixmap& want, const std::string& name) {
    const auto until = Clock::now() + DEADLINE;
    std::size_t differ = 0;
    std::optional<Pixmap> last;
    while (Clock::now() < until) {
        e.serve_for(std::chrono::milliseconds(40));
        auto got = e.grab_editor();
        if (!got.ok()) continue;
        differ = rgb_differences(got.value(), want);
        if (differ == 0) return ::testing::AssertionSuccess();
        last = std::move(got.value());
    }
    const fs::path dir = fs::path(EMBED_SHOTS_DIR) / "mismatch";
    fs::create_directories(dir);
    if (last) (void)velloquine_core::draw::write_png(*last, (dir / (name + "-got.png")).string());
    (void)velloquine_core::draw::write_png(want, (dir / (name + "-want.png")).string());
    return ::testing::AssertionFailure() << name << ": " << differ << " pixels differ" << (last ? "" : " (no image)")
                                         << "; see " << dir.string();
}

std::size_t registered_timers(Embedder& e) {
    std::size_t n = 0;
    for (const auto& t : e.host().records().timers) n += t.registered ? 1 : 0;
    return n;
}

void write_shot(Embedder& e, const std::string& name) {
    auto shot = e.grab_top();
    ASSERT_TRUE(shot.ok()) << shot.message();
    ASSERT_TRUE(velloquine_core::draw::write_png(shot.value(), (fs::path(EMBED_SHOTS_DIR) / name).string()).ok());
}

// ---- pixels at every size -------------------------------------------------------------

struct ZoomCase {
    double scale;
    std::vector<float> zooms;
};

void PrintTo(const ZoomCase& c, std::ostream* os) { *os << "scale " << c.scale; }

class EmbedZooms : public ::testing::TestWithParam<ZoomCase> {};

// Opened at zoom 1, then dragged to each zoom step's size: the host is told that size and
// the window shows what the off-screen view draws at it.
TEST_P(EmbedZooms, EachZoomShowsTheOffscreenRender) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    const ZoomCase& c = GetParam();
    Options options;
    if (c.scale != 1.0) options.scale = c.scale;
    auto e = start(xvfb->display(), options);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    EXPECT_EQ(e->editor_size(), expected_size(1.0f, c.scale));
    for (float zoom : c.zooms) {
        SCOPED_TRACE(zoom);
        const Size size = expected_size(zoom, c.scale);
        auto resized = e->user_resize(size.width, size.height);
        ASSERT_TRUE(resized.ok()) << resized.message();
        EXPECT_EQ(resized.value(), size);
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        ASSERT_TRUE(e->gui()->get_size(e->plugin(), &w, &h));
        EXPECT_EQ((Size{w, h}), size);
        std::ostringstream name;
        name << (c.scale == 1.0 ? "zoom-" : "scale2-zoom") << zoom;
        EXPECT_TRUE(shows(*e, reference(zoom, c.scale), name.str()));
        EXPECT_EQ(e->window_size(e->editor_window()), size);
        write_shot(*e, name.str() + ".png");
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, EmbedZooms,
                         ::testing::Values(ZoomCase{1.0, {0.75f, 1.0f, 1.25f, 1.5f, 2.0f}},
                                           ZoomCase{2.0, {1.0f, 1.5f}}),
                         [](const auto& info) { return "scale" + std::to_string(static_cast<int>(info.param.scale)); });

// A proposal between steps snaps to the best one, leaving nothing of the larger frame;
// a new scale redraws sharp; hiding, showing, covering and uncovering bring the same
// pixels back; automation redraws the knob as the view draws it after the same change.
TEST(Embed, ResizeScaleHideCoverAndAutomation) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    ASSERT_TRUE(shows(*e, reference(1.0f, 1.0), "start"));

    auto resized = e->user_resize(1500, 800);
    ASSERT_TRUE(resized.ok()) << resized.message();
    EXPECT_EQ(resized.value(), (Size{1400, 713}));
    EXPECT_TRUE(shows(*e, reference(1.25f, 1.0), "size-1500x800"));

    auto scaled = e->set_scale(2.0);
    ASSERT_TRUE(scaled.ok()) << scaled.message();
    EXPECT_EQ(scaled.value(), expected_size(1.25f, 2.0));
    const Pixmap at_scale_2 = reference(1.25f, 2.0);
    EXPECT_TRUE(shows(*e, at_scale_2, "scale-2"));

    const xcb_window_t editor = e->editor_window();
    ASSERT_TRUE(e->hide());
    const auto until = Clock::now() + DEADLINE;
    while (x.viewable(editor) && Clock::now() < until) e->serve_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(x.viewable(editor));
    ASSERT_TRUE(e->show());
    EXPECT_TRUE(shows(*e, at_scale_2, "hide-show"));

    x.cover();
    e->serve_for(std::chrono::milliseconds(100));
    x.uncover();
    EXPECT_TRUE(shows(*e, at_scale_2, "cover-uncover"));

    const Change change = volume_change();
    const Pixmap changed = reference(1.25f, 2.0, change);
    ASSERT_GT(rgb_differences(changed, at_scale_2), 0u) << "the change must show";
    ASSERT_TRUE(e->set_param(change.id, change.value).ok());
    EXPECT_TRUE(shows(*e, changed, "automation"));
    const auto read = e->param(change.id);
    ASSERT_TRUE(read.has_value());
    EXPECT_FLOAT_EQ(static_cast<float>(*read), change.value);
}

// Without a scale from the host, the desktop's Xft.dpi decides; the host's scale then wins.
TEST(Embed, DesktopDpiUntilTheHostSetsAScale) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    x.set_resources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    EXPECT_EQ(e->editor_size(), (Size{2240, 1140}));
    EXPECT_TRUE(shows(*e, reference(1.0f, 2.0), "dpi-192"));
    auto scaled = e->set_scale(1.0);
    ASSERT_TRUE(scaled.ok()) << scaled.message();
    EXPECT_EQ(scaled.value(), (Size{1120, 570}));
    EXPECT_TRUE(shows(*e, reference(1.0f, 1.0), "dpi-192-scale-1"));
}

// ---- opening and closing --------------------------------------------------------------

// Closing leaves no window and nothing registered; the editor opens again; a second
// set_parent replaces the window rather than adding one.
TEST(Embed, CloseOpenAndParentTwice) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    EXPECT_EQ(e->holder_children().size(), 1u);
    EXPECT_FALSE(e->host().watched_fds().empty());
    EXPECT_EQ(registered_timers(*e), 1u);

    e->close();
    e->serve_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(e->holder_children().empty());
    EXPECT_TRUE(e->host().watched_fds().empty());
    EXPECT_EQ(registered_timers(*e), 0u);

    ASSERT_TRUE(e->open().ok());
    EXPECT_TRUE(shows(*e, reference(1.0f, 1.0), "reopened"));
    ASSERT_TRUE(e->set_parent_again());
    e->serve_for(std::chrono::milliseconds(50));
    EXPECT_EQ(e->holder_children().size(), 1u);
    EXPECT_EQ(registered_timers(*e), 1u);
    ASSERT_TRUE(e->show());
    EXPECT_TRUE(shows(*e, reference(1.0f, 1.0), "parented-twice"));
}

struct SourceCase {
    const char* name;
    bool offer_fds;
    bool offer_timer;
    bool grant_fds;
    bool grant_timer;
    const char* refusal;  // null: the editor opens
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class EmbedTickSources : public ::testing::TestWithParam<SourceCase> {};

// Either tick source alone runs the editor and its automation; neither offered, or both
// refused, opens nothing and leaves nothing registered.
TEST_P(EmbedTickSources, RunOnWhatTheHostGives) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    const SourceCase& c = GetParam();
    Options options;
    options.offer_fds = c.offer_fds;
    options.offer_timer = c.offer_timer;
    options.grant_fds = c.grant_fds;
    options.grant_timer = c.grant_timer;
    auto e = start(xvfb->display(), options);
    ASSERT_NE(e, nullptr);
    const auto opened = e->open();
    if (c.refusal != nullptr) {
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.message().find(c.refusal), std::string::npos) << opened.message();
        e->serve_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(e->holder_children().empty());
        EXPECT_TRUE(e->host().watched_fds().empty());
        EXPECT_EQ(registered_timers(*e), 0u);
        return;
    }
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(e->host().watched_fds().empty(), !c.offer_fds);
    EXPECT_EQ(registered_timers(*e), c.offer_timer ? 1u : 0u);
    EXPECT_TRUE(shows(*e, reference(1.0f, 1.0), std::string(c.name) + "-start"));
    const Change change = volume_change();
    ASSERT_TRUE(e->set_param(change.id, change.value).ok());
    EXPECT_TRUE(shows(*e, reference(1.0f, 1.0, change), std::string(c.name) + "-automation"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, EmbedTickSources,
                         ::testing::Values(SourceCase{"fds_only", true, false, true, true, nullptr},
                                           SourceCase{"timer_only", false, true, true, true, nullptr},
                                           SourceCase{"neither", false, false, true, true, NO_TICK_SOURCE},
                                           SourceCase{"both_refused", true, true, false, false, TICK_SOURCES_REFUSED}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window id the server does not know: refused, nothing registered. A host that destroys
// its own window under the editor, then closes it: nothing crashes, nothing stays.
TEST(Embed, UnknownParentAndAHostWindowDestroyedFirst) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->open(0x7ffffffu).ok());
    e->serve_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(e->host().watched_fds().empty());
    EXPECT_EQ(registered_timers(*e), 0u);
    e->close();

    ASSERT_TRUE(e->open().ok());
    e->serve_for(std::chrono::milliseconds(100));
    e->destroy_holder();
    e->serve_for(std::chrono::milliseconds(200));
    e->close();
    e->serve_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(e->host().watched_fds().empty());
    EXPECT_EQ(registered_timers(*e), 0u);
}

// ---- drops ----------------------------------------------------------------------------

using lumintrope_embed::drag::Offer;
using lumintrope_embed::drag::Outcome;

// A preset of the instrument whose only value is its Volume, in a file of that name.
fs::path write_volume_preset(const fs::path& dir, const std::string& name, float volume) {
    const auto& def = LumintropePlugin::definition();
    velloquine_model::preset::Preset preset;
    preset.name = name;
    preset.product = def.name;
    preset.version = def.version;
    preset.values.push_back({volume_change().id, volume});
    fs::path path = dir / (name + ".preset");
    tool_testing::run::write_file(path, velloquine_model::preset::Preset::to_text(preset, def.params));
    return path;
}

// Serves the editor until the instrument's Volume reads `want`, or the deadline.
bool volume_reaches(Embedder& e, float want) {
    const auto until = Clock::now() + DEADLINE;
    while (Clock::now() < until) {
        const auto v = e.param(volume_change().id);
        if (v && static_cast<float>(*v) == want) return true;
        e.serve_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Files dragged from a file manager: the drag is accepted as a copy, the editor asks for
// the uri-list, and both presets load in the order dropped, so the second one's Volume
// stays. A URI holding an encoded NUL names no file: were the NUL to cut the path short
// it would load the second preset, but only the first one loads. A drag of plain text is
// refused at once: no data is asked for and nothing changes.
TEST(EmbedDrops, PresetFilesLoadInOrderAndOtherDragsAreRefused) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    XClient x(xvfb->display());
    x.warp_pointer_away();
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-embed-drops");
    const fs::path first = write_volume_preset(dir, "First", -12.0f);
    const fs::path second = write_volume_preset(dir, "Second", -24.0f);
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    ASSERT_TRUE(shows(*e, reference(1.0f, 1.0), "drop-start"));
    const float before = static_cast<float>(*e->param(volume_change().id));

    auto refused = e->drop(560, 300, Offer{"text/plain", "a preset, says the text"});
    ASSERT_TRUE(refused.ok()) << refused.message();
    EXPECT_TRUE(refused.value().aware);
    EXPECT_EQ(refused.value().accepted, false);
    EXPECT_FALSE(refused.value().asked.has_value());
    EXPECT_EQ(refused.value().finished, false);
    e->serve_for(std::chrono::milliseconds(100));
    EXPECT_EQ(static_cast<float>(*e->param(volume_change().id)), before);

    auto dropped =
        e->drop(560, 300, Offer{"text/uri-list", lumintrope_embed::drag::uri_list({first.string(), second.string()})});
    ASSERT_TRUE(dropped.ok()) << dropped.message();
    EXPECT_EQ(dropped.value().accepted, true);
    EXPECT_TRUE(dropped.value().copy);
    EXPECT_EQ(dropped.value().asked, "text/uri-list");
    EXPECT_EQ(dropped.value().finished, true);
    EXPECT_TRUE(volume_reaches(*e, -24.0f));
    e->serve_for(std::chrono::milliseconds(100));
    write_shot(*e, "drop.png");

    const std::string nul_uri = "file://" + second.string() + "%00.txt";
    auto skipped =
        e->drop(560, 300,
                Offer{"text/uri-list",
                      lumintrope_embed::drag::uri_list_of_uris({"file://localhost" + first.string(), nul_uri})});
    ASSERT_TRUE(skipped.ok()) << skipped.message();
    EXPECT_EQ(skipped.value().finished, true);
    EXPECT_TRUE(volume_reaches(*e, -12.0f));

    // Nothing but the encoded NUL: no file at all, so the drop is refused.
    auto nothing = e->drop(560, 300, Offer{"text/uri-list", lumintrope_embed::drag::uri_list_of_uris({nul_uri})});
    ASSERT_TRUE(nothing.ok()) << nothing.message();
    EXPECT_EQ(nothing.value().accepted, true);
    EXPECT_EQ(nothing.value().finished, false);
    e->serve_for(std::chrono::milliseconds(100));
    EXPECT_EQ(static_cast<float>(*e->param(volume_change().id)), -12.0f);
}

// ---- the program ----------------------------------------------------------------------

// The commands as a person types them, end to end.
TEST(EmbedProgram, RunsAScript) {
    XVFB_OR_SKIP(xvfb);
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-embed");
    const Change change = volume_change();
    std::ostringstream script;
    script << "wait 100\nsize 1500 800\nscale 2\nscale 1\nset " << change.id << " " << change.value << "\nparam "
           << change.id << "\nwait 100\nshot " << (dir / "top.png").string() << "\neditor-shot "
           << (dir / "editor.png").string() << "\nhide\nshow\nclose\nopen\ndestroy-window\nwait 100\nclose\nquit\n";
    tool_testing::run::write_file(dir / "script.txt", script.str());
    tool_testing::run::Options env;
    env.env = {{"DISPLAY", xvfb->display()}};
    const auto r = tool_testing::run::run(
        LUMINTROPE_EMBED_EXE, {LUMINTROPE_CLAP_PATH, "--script", (dir / "script.txt").string(), "--idle-cpu", "0.2"},
        dir, env);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = r.out_lines();
    ASSERT_GE(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0].rfind("editor window 0x", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" 1120 x 570"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("idle cpu: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "size 1400 713");
    EXPECT_EQ(lines[3], "size 2800 1425");
    EXPECT_EQ(lines[4], "size 1400 713");
    std::ostringstream param;
    param << "param " << change.id << " ";
    EXPECT_EQ(lines[5].rfind(param.str(), 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "shot " + (dir / "top.png").string() + " 1480 x 793");
    EXPECT_EQ(lines[7], "editor-shot " + (dir / "editor.png").string() + " 1400 x 713");
    EXPECT_EQ(lines[8], "closed: 0 fds and 0 timers registered, 0 editor windows");
    EXPECT_TRUE(fs::exists(dir / "top.png"));
}

// The drop commands print what the editor answered.
TEST(EmbedProgram, DropsFromAScript) {
    XVFB_OR_SKIP(xvfb);
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-embed");
    const fs::path preset = write_volume_preset(dir, "Scripted", -18.0f);
    std::ostringstream script;
    script << "drop-text 100 100 just words\ndrop 100 100 " << preset.string() << "\nwait 100\nparam "
           << volume_change().id << "\ndrop-uri 100 100 http://example.org/x.preset\nquit\n";
    tool_testing::run::write_file(dir / "script.txt", script.str());
    tool_testing::run::Options env;
    env.env = {{"DISPLAY", xvfb->display()}};
    const auto r = tool_testing::run::run(LUMINTROPE_EMBED_EXE,
                                          {LUMINTROPE_CLAP_PATH, "--script", (dir / "script.txt").string()}, dir, env);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = r.out_lines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], "drop: status refused, data not asked, finished refused");
    EXPECT_EQ(lines[2], "drop: status accepted copy, data asked as text/uri-list, finished accepted");
    EXPECT_EQ(lines[3], "param " + std::to_string(volume_change().id) + " -18");
    EXPECT_EQ(lines[4], "drop: status accepted copy, data asked as text/uri-list, finished refused");
}

// A bad line stops the run before anything opens, naming the line.
TEST(EmbedProgram, RefusesABadScriptLine) {
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-embed");
    tool_testing::run::write_file(dir / "script.txt", "wait 10\nsize 100\n");
    const auto r = tool_testing::run::run(LUMINTROPE_EMBED_EXE,
                                          {LUMINTROPE_CLAP_PATH, "--script", (dir / "script.txt").string()}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2: size takes 2 arguments"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The X server dies under an open editor: the plug-in stops watching its fds after at
// most one more call each, and the host closes it and ends normally.
TEST(EmbedProgram, SurvivesTheServerGoing) {
    XVFB_OR_SKIP(xvfb);
    const fs::path dir = tool_testing::run::fresh_folder("lumintrope-embed");
    tool_testing::run::write_file(dir / "script.txt", "wait 600000\n");
    tool_testing::run::Options env;
    env.env = {{"DISPLAY", xvfb->display()}};
    const auto started = tool_testing::run::start(
        LUMINTROPE_EMBED_EXE, {LUMINTROPE_CLAP_PATH, "--script", (dir / "script.txt").string()}, dir, env);
    ASSERT_GT(started.pid, 0);
    const auto until = Clock::now() + DEADLINE;
    while (tool_testing::run::read_file(started.out).find("editor window") == std::string::npos &&
           Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(tool_testing::run::read_file(started.out).find("editor window"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few ticks on both fds
    ::kill(xvfb->pid(), SIGKILL);
    const auto r = tool_testing::run::finish(started);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = r.out_lines();
    bool lost = false;
    int fds = 0;
    for (const auto& line : lines) {
        if (line == "the X server went away") lost = true;
        int fd = 0;
        int calls = 0;
        if (std::sscanf(line.c_str(), "fd %d: %d on_fd calls after the loss", &fd, &calls) == 2) {
            ++fds;
            EXPECT_LE(calls, 1) << line;
        }
    }
    EXPECT_TRUE(lost) << r.out;
    // The host lists an fd once it has had a call. On a busy machine the plug-in may find
    // the server gone on a timer tick, before anything arrived on its connection's fd,
    // and stop watching both; then only the timer's fd is listed.
    EXPECT_GE(fds, 1) << r.out;
    EXPECT_LE(fds, 2) << r.out;
}

}  // namespace
