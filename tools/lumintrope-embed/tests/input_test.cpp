// Pointer and keys reaching the instrument's editor in a host's X window, driven through
// XTest in an X server of the test's own: knob drags at two zooms, fine drags with Shift,
// drags that leave the window, the wheel, resets, keys the editor leaves to the host, the
// path field that stands in for the desktop's file dialogs, and pasting from the
// desktop's clipboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "base_testing/env_scope.hpp"
#include "base_testing/scratch_data_home.hpp"
#include "lumintrope_art/table.hpp"
#include "lumintrope_embed/embed.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_clap/gui.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"
#include "velloquine_model/preset.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lumintrope_embed::embed::Embedder;
using lumintrope_embed::embed::Options;
using lumintrope_plugin::plugin::LumintropePlugin;
using Clock = std::chrono::steady_clock;

constexpr auto DEADLINE = std::chrono::seconds(30);
constexpr std::uint8_t BUTTON_LEFT = 1;
constexpr std::uint8_t WHEEL_UP = 4;
constexpr std::uint8_t WHEEL_DOWN = 5;

// A linear parameter over 0 to 1 whose knob is always on the faceplate, at 0 by default.
struct Knob {
    std::uint32_t id = 0;
    float x = 0.0f;  // the knob's centre, logical
    float y = 0.0f;
};

// The centre of a faceplate control, logical.
std::pair<int, int> centre_of(std::string_view name) {
    for (const auto& c : lumintrope_art::table::CONTROLS) {
        if (c.name == name)
            return {base::numeric::to_i32(c.rect.x + c.rect.w / 2.0f),
                    base::numeric::to_i32(c.rect.y + c.rect.h / 2.0f)};
    }
    return {0, 0};
}

Knob stack_pan() {
    Knob k;
    for (const auto& spec : LumintropePlugin::definition().params) {
        if (spec.name == "Stack Pan") k.id = spec.id;
    }
    for (const auto& c : lumintrope_art::table::CONTROLS) {
        if (c.name == "stack_pan") {
            k.x = c.rect.x + c.rect.w / 2.0f;
            k.y = c.rect.y + c.rect.h / 2.0f;
        }
    }
    return k;
}

// The test's client of the server, the user's hands: XTest pointer and keys.
class Hands {
public:
    explicit Hands(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~Hands() { xcb_disconnect(conn_); }

    void move(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press(std::uint8_t button) { fake(XCB_BUTTON_PRESS, button); }
    void release(std::uint8_t button) { fake(XCB_BUTTON_RELEASE, button); }
    void click(std::uint8_t button) {
        press(button);
        release(button);
    }
    void key_down(std::uint8_t code) { fake(XCB_KEY_PRESS, code); }
    void key_up(std::uint8_t code) { fake(XCB_KEY_RELEASE, code); }

    // The first keycode whose first keysym is `sym`; 0 when none.
    std::uint8_t keycode(xcb_keysym_t sym) {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* map =
            xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, count), nullptr);
        if (map == nullptr) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        std::uint8_t found = 0;
        for (int i = 0; i < count && found == 0; ++i) {
            if (syms[i * map->keysyms_per_keycode] == sym) found = static_cast<std::uint8_t>(setup->min_keycode + i);
        }
        std::free(map);
        return found;
    }

    // Where a window's origin is on the root.
    std::pair<int, int> origin(xcb_window_t window) {
        auto* r =
            xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
        if (r == nullptr) return {0, 0};
        const std::pair<int, int> at{r->dst_x, r->dst_y};
        std::free(r);
        return at;
    }

    // The events anyone selected on a window.
    std::uint32_t selected(xcb_window_t window) {
        auto* a = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr);
        if (a == nullptr) return 0;
        const std::uint32_t mask = a->all_event_masks;
        std::free(a);
        return mask;
    }

    // The image of the cursor the pointer shows now, pixels after its size.
    std::vector<std::uint32_t> cursor_image() {
        std::free(xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 4, 0), nullptr));
        auto* r = xcb_xfixes_get_cursor_image_reply(conn_, xcb_xfixes_get_cursor_image(conn_), nullptr);
        if (r == nullptr) return {};
        const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(r);
        std::vector<std::uint32_t> image{r->width, r->height, r->xhot, r->yhot};
        image.insert(image.end(), px, px + xcb_xfixes_get_cursor_image_cursor_image_length(r));
        std::free(r);
        return image;
    }

    // The image of a named cursor as xcb-cursor loads it, shown over a window of our own.
    std::vector<std::uint32_t> named_image(const char* name) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        xcb_cursor_context_t* context = nullptr;
        if (xcb_cursor_context_new(conn_, screen, &context) < 0) return {};
        const xcb_cursor_t cursor = xcb_cursor_load_cursor(context, name);
        const xcb_window_t window = xcb_generate_id(conn_);
        const std::uint32_t values[] = {1, cursor};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window, root_, 4000, 2000, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR,
                          values);
        xcb_map_window(conn_, window);
        move(4050, 2050);
        std::vector<std::uint32_t> image = cursor_image();
        xcb_destroy_window(conn_, window);
        if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(conn_, cursor);
        xcb_cursor_context_free(context);
        move(0, 0);
        return image;
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
        xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
};

void use_display(const std::string& display) { ::setenv("DISPLAY", display.c_str(), 1); }

std::unique_ptr<Embedder> start(const std::string& display) {
    Options options;
    options.clap_path = LUMINTROPE_CLAP_PATH;
    options.display = display;
    auto started = Embedder::start(options);
    EXPECT_TRUE(started.ok()) << started.message();
    return started.ok() ? std::move(started.value()) : nullptr;
}

// Serves the editor until `done` holds, or the deadline.
bool serve_until(Embedder& e, const std::function<bool()>& done) {
    const auto until = Clock::now() + DEADLINE;
    while (Clock::now() < until) {
        e.serve_for(std::chrono::milliseconds(20));
        if (done()) return true;
    }
    return false;
}

// Serves until the parameter reads `want` (to within float noise); answers what it read.
double settle(Embedder& e, std::uint32_t id, double want) {
    double got = -1.0;
    serve_until(e, [&] {
        got = e.param(id).value_or(-1.0);
        return std::abs(got - want) < 1e-4;
    });
    return got;
}

void write_shot(Embedder& e, const std::string& name) {
    auto shot = e.grab_top();
    ASSERT_TRUE(shot.ok()) << shot.message();
    ASSERT_TRUE(velloquine_core::draw::write_png(shot.value(), (fs::path(EMBED_SHOTS_DIR) / name).string()).ok());
}

// A drag from (x, y) by dy device pixels in steps, the editor served between them.
void drag(Embedder& e, Hands& hands, int x, int y, int dy, bool keep_pressed = false) {
    hands.move(x, y);
    e.serve_for(std::chrono::milliseconds(30));
    hands.press(BUTTON_LEFT);
    e.serve_for(std::chrono::milliseconds(30));
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        hands.move(x, y + dy * i / steps);
        e.serve_for(std::chrono::milliseconds(20));
    }
    if (!keep_pressed) hands.release(BUTTON_LEFT);
}

TEST(EmbedInput, KnobDragsWheelAndResets) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    Hands hands(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const Knob knob = stack_pan();
    ASSERT_NE(knob.x, 0.0f);
    ASSERT_EQ(e->param(knob.id), 0.0);
    const std::uint8_t shift = hands.keycode(0xffe1);    // Shift_L
    const std::uint8_t control = hands.keycode(0xffe3);  // Control_L
    ASSERT_NE(shift, 0);
    ASSERT_NE(control, 0);

    auto [ox, oy] = hands.origin(e->editor_window());
    int kx = ox + base::numeric::to_i32(knob.x);
    int ky = oy + base::numeric::to_i32(knob.y);

    // 200 logical pixels are the whole range.
    drag(*e, hands, kx, ky, -50, true);
    e->serve_for(std::chrono::milliseconds(100));
    write_shot(*e, "drag-zoom1.png");
    hands.release(BUTTON_LEFT);
    EXPECT_NEAR(settle(*e, knob.id, 0.25), 0.25, 1e-4);

    hands.key_down(shift);
    drag(*e, hands, kx, ky, -50);
    hands.key_up(shift);
    EXPECT_NEAR(settle(*e, knob.id, 0.275), 0.275, 1e-4) << "Shift drags a tenth as far";

    drag(*e, hands, kx, ky, -100);
    EXPECT_NEAR(settle(*e, knob.id, 0.775), 0.775, 1e-4);
    // Down past the window's bottom edge: the drag keeps going outside it.
    const int bottom = oy + static_cast<int>(e->editor_size().height);
    ASSERT_GT(ky + 60, bottom);
    drag(*e, hands, kx, ky, 60);
    EXPECT_NEAR(settle(*e, knob.id, 0.475), 0.475, 1e-4) << "a drag that left the window";

    hands.move(kx, ky);
    hands.click(WHEEL_UP);
    EXPECT_NEAR(settle(*e, knob.id, 0.485), 0.485, 1e-4) << "a wheel line up";
    hands.key_down(shift);
    hands.click(WHEEL_UP);
    hands.key_up(shift);
    EXPECT_NEAR(settle(*e, knob.id, 0.486), 0.486, 1e-4) << "a fine wheel line";
    hands.click(WHEEL_DOWN);
    EXPECT_NEAR(settle(*e, knob.id, 0.476), 0.476, 1e-4) << "a wheel line down";

    hands.key_down(control);
    hands.click(BUTTON_LEFT);
    hands.key_up(control);
    EXPECT_NEAR(settle(*e, knob.id, 0.0), 0.0, 1e-4) << "Control+click resets";

    drag(*e, hands, kx, ky, -50);
    ASSERT_NEAR(settle(*e, knob.id, 0.25), 0.25, 1e-4);
    hands.move(kx, ky);
    e->serve_for(std::chrono::milliseconds(400));  // the drag's release is no first click
    hands.click(BUTTON_LEFT);
    e->serve_for(std::chrono::milliseconds(60));
    hands.click(BUTTON_LEFT);
    EXPECT_NEAR(settle(*e, knob.id, 0.0), 0.0, 1e-4) << "a double-click resets";

    // At zoom 2 the same device pixels are half the logical distance.
    const auto g = velloquine_clap::gui::size_at({1120.0f, 570.0f}, 2.0f, 1.0);
    ASSERT_TRUE(e->user_resize(g.width, g.height).ok());
    e->serve_for(std::chrono::milliseconds(200));
    std::tie(ox, oy) = hands.origin(e->editor_window());
    kx = ox + base::numeric::to_i32(knob.x * 2.0f);
    ky = oy + base::numeric::to_i32(knob.y * 2.0f);
    e->serve_for(std::chrono::milliseconds(400));
    drag(*e, hands, kx, ky, -50, true);
    e->serve_for(std::chrono::milliseconds(100));
    write_shot(*e, "drag-zoom2.png");
    hands.release(BUTTON_LEFT);
    EXPECT_NEAR(settle(*e, knob.id, 0.125), 0.125, 1e-4);
}

TEST(EmbedInput, KeysGoToTheHostWhileNoPanelTakesText) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    Hands hands(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const Knob knob = stack_pan();
    const auto [ox, oy] = hands.origin(e->editor_window());
    hands.move(ox + base::numeric::to_i32(knob.x), oy + base::numeric::to_i32(knob.y));
    e->serve_for(std::chrono::milliseconds(100));
    EXPECT_EQ(hands.selected(e->editor_window()) & (XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE), 0u)
        << "the editor selects no keys";
    const std::uint8_t space = hands.keycode(0x20);
    ASSERT_NE(space, 0);
    hands.key_down(space);
    hands.key_up(space);
    using HostKey = Embedder::HostKey;
    ASSERT_TRUE(serve_until(*e, [&] { return e->host_keys().size() >= 2; }));
    EXPECT_EQ(e->host_keys()[0], (HostKey{space, true}));
    EXPECT_EQ(e->host_keys()[1], (HostKey{space, false}));
}

// The cursor over a knob, a button and the bare faceplate is the named cursor's image.
TEST(EmbedInput, CursorShowsWhatADragWillDo) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    Hands hands(xvfb->display());
    const auto arrow = hands.named_image("default");
    const auto resize = hands.named_image("ns-resize");
    const auto hand = hands.named_image("pointer");
    ASSERT_GT(arrow.size(), 4u);
    ASSERT_NE(arrow, resize);
    ASSERT_NE(arrow, hand);
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const auto [ox, oy] = hands.origin(e->editor_window());
    const Knob knob = stack_pan();
    struct Spot {
        const char* what;
        float x;
        float y;
        const std::vector<std::uint32_t>& image;
    };
    // edit_a, a button on the top bar, and a corner of the faceplate.
    const Spot spots[] = {
        {"knob", knob.x, knob.y, resize}, {"button", 200.0f, 75.0f, hand}, {"bare", 3.0f, 3.0f, arrow}};
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.what);
        hands.move(ox + base::numeric::to_i32(spot.x), oy + base::numeric::to_i32(spot.y));
        EXPECT_TRUE(serve_until(*e, [&] { return hands.cursor_image() == spot.image; }));
    }
}

bool selects_keys(Hands& hands, xcb_window_t window) {
    return (hands.selected(window) & (XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE)) != 0;
}

void tap(Hands& hands, std::uint8_t code) {
    hands.key_down(code);
    hands.key_up(code);
}

// A user preset named `name` whose only value is the instrument's Volume; the id of Volume.
std::uint32_t save_volume_preset(const std::string& name, float volume) {
    const auto& def = LumintropePlugin::definition();
    velloquine_model::preset::Preset preset;
    preset.name = name;
    preset.product = def.name;
    preset.version = def.version;
    std::uint32_t id = 0;
    for (const auto& spec : def.params) {
        if (spec.name == "Volume") id = spec.id;
    }
    preset.values.push_back({id, volume});
    auto store = LumintropePlugin::preset_store();
    EXPECT_NE(store, nullptr);
    if (store != nullptr) {
        const auto saved =
            store->write({std::nullopt, name}, velloquine_model::preset::Preset::to_text(preset, def.params));
        EXPECT_TRUE(saved.ok()) << saved.message();
    }
    return id;
}

// The browser takes the keyboard while it is open: typing filters its list, the arrow and
// Enter load what was found, and the host hears none of it; once Escape closes it the keys
// go to the host again.
TEST(EmbedInput, TheBrowserTakesTheKeyboardWhileOpen) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    const std::uint32_t volume = save_volume_preset("Warm Pad", -24.0f);
    Hands hands(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const xcb_window_t editor = e->editor_window();
    const auto [ox, oy] = hands.origin(editor);
    const std::uint8_t p = hands.keycode('p');
    const std::uint8_t a = hands.keycode('a');
    const std::uint8_t d = hands.keycode('d');
    const std::uint8_t escape = hands.keycode(0xff1b);
    const std::uint8_t space = hands.keycode(' ');
    const std::uint8_t arrow_down = hands.keycode(0xff54);
    const std::uint8_t enter = hands.keycode(0xff0d);
    ASSERT_TRUE(p != 0 && a != 0 && d != 0 && escape != 0 && space != 0 && arrow_down != 0 && enter != 0);

    // The browse button on the top bar.
    hands.move(ox + 591, oy + 28);
    hands.click(BUTTON_LEFT);
    ASSERT_TRUE(serve_until(*e, [&] { return selects_keys(hands, editor); })) << "the open browser takes keys";
    e->serve_for(std::chrono::milliseconds(200));
    auto before = e->grab_editor();
    ASSERT_TRUE(before.ok());
    for (const std::uint8_t code : {p, a, d}) tap(hands, code);
    bool filtered = false;
    serve_until(*e, [&] {
        auto now = e->grab_editor();
        filtered = now.ok() && now.value().bytes().size() == before.value().bytes().size() &&
                   !std::equal(now.value().bytes().begin(), now.value().bytes().end(), before.value().bytes().begin());
        return filtered;
    });
    EXPECT_TRUE(filtered) << "typing changes the browser";
    e->serve_for(std::chrono::milliseconds(300));
    write_shot(*e, "browser-search.png");
    // The one preset found is the first row: ArrowDown picks it and Enter loads it.
    ASSERT_NE(e->param(volume), -24.0);
    tap(hands, arrow_down);
    tap(hands, enter);
    EXPECT_TRUE(serve_until(*e, [&] { return e->param(volume) == -24.0; })) << "the search found Warm Pad";
    EXPECT_TRUE(selects_keys(hands, editor)) << "loading keeps the browser open";
    EXPECT_TRUE(e->host_keys().empty()) << "the host hears nothing typed into the browser";

    tap(hands, escape);
    ASSERT_TRUE(serve_until(*e, [&] { return !selects_keys(hands, editor); })) << "Escape closes the browser";
    EXPECT_TRUE(e->host_keys().empty());
    tap(hands, space);
    using HostKey = Embedder::HostKey;
    ASSERT_TRUE(serve_until(*e, [&] { return e->host_keys().size() >= 2; }));
    EXPECT_EQ(e->host_keys()[0], (HostKey{space, true}));
    EXPECT_EQ(e->host_keys()[1], (HostKey{space, false}));
}

// Control+A in the Save As name field selects the whole name, so what is typed next
// replaces it: the preset is saved under the typed name alone.
TEST(EmbedInput, ControlASelectsAllInANameField) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    const fs::path& data = base_testing::scratch_data_home();
    Hands hands(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const xcb_window_t editor = e->editor_window();
    const auto [ox, oy] = hands.origin(editor);
    const std::uint8_t control = hands.keycode(0xffe3);  // Control_L
    const std::uint8_t end = hands.keycode(0xff57);
    const std::uint8_t enter = hands.keycode(0xff0d);
    const std::uint8_t a = hands.keycode('a');
    const std::uint8_t x = hands.keycode('x');
    ASSERT_TRUE(control != 0 && end != 0 && enter != 0 && a != 0 && x != 0);

    // The Save As button; the dialog opens with its proposed name selected.
    const auto [sx, sy] = centre_of("save_as");
    ASSERT_NE(sx, 0);
    hands.move(ox + sx, oy + sy);
    hands.click(BUTTON_LEFT);
    ASSERT_TRUE(serve_until(*e, [&] { return selects_keys(hands, editor); })) << "Save As takes keys";
    // End drops the selection, so only Control+A can make the typed letter replace the name.
    tap(hands, end);
    hands.key_down(control);
    tap(hands, a);
    hands.key_up(control);
    tap(hands, x);
    tap(hands, enter);
    ASSERT_TRUE(serve_until(*e, [&] { return !selects_keys(hands, editor); })) << "Enter saves and closes";
    std::vector<std::string> saved;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const std::string file = entry.path().filename().string();
        if (file.ends_with("x.preset")) saved.push_back(file);
    }
    EXPECT_EQ(saved, std::vector<std::string>{"x.preset"});
    EXPECT_TRUE(e->host_keys().empty()) << "the host hears nothing typed into the name field";
}

// ---- Dialogs and the clipboard

using base_testing::EnvScope;

// A desktop with neither a portal (no session bus) nor zenity or kdialog (a PATH without
// them), and a fresh home folder: the editor's path field is the only dialog. Set after
// the X server started, before the editor opens.
struct NoDesktop {
    NoDesktop() {
        std::string pattern = (fs::temp_directory_path() / "embed-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) home = pattern;
        fs::create_directory(home / "bin");
        env.set("HOME", home.string());
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        env.set("PATH", (home / "bin").string());
    }
    ~NoDesktop() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // The files in the home folder, besides bin.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home)) {
            if (entry.path().filename() != "bin") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path home;
    EnvScope env;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Places on the editor at zoom 1, logical pixels: the top bar's Browse and Save As, the
// browser's Export and Import, the export menu's first row, the path field's title, and
// the start of the browser's status line.
constexpr std::pair<int, int> BROWSE_AT{591, 28};
constexpr std::pair<int, int> SAVE_AS_AT{701, 27};
constexpr std::pair<int, int> EXPORT_AT{534, 430};
constexpr std::pair<int, int> IMPORT_AT{585, 430};
constexpr std::pair<int, int> THIS_PRESET_AT{560, 390};
constexpr std::pair<int, int> FIELD_TITLE_AT{372, 254};
constexpr std::pair<int, int> STATUS_AT{330, 430};

void click_at(Embedder& e, Hands& hands, std::pair<int, int> at) {
    const auto [ox, oy] = hands.origin(e.editor_window());
    hands.move(ox + at.first, oy + at.second);
    e.serve_for(std::chrono::milliseconds(60));
    hands.click(BUTTON_LEFT);
    e.serve_for(std::chrono::milliseconds(60));
}

void type(Embedder& e, Hands& hands, std::string_view text) {
    for (const char c : text) {
        const std::uint8_t code = hands.keycode(static_cast<xcb_keysym_t>(c));
        ASSERT_NE(code, 0) << c;
        tap(hands, code);
        e.serve_for(std::chrono::milliseconds(10));
    }
}

// The editor's pixels in a 40 x 8 block around a logical point.
std::vector<std::uint8_t> block(Embedder& e, std::pair<int, int> at) {
    auto shot = e.grab_editor();
    std::vector<std::uint8_t> out;
    if (!shot.ok()) return out;
    const auto& p = shot.value();
    for (int y = at.second - 4; y < at.second + 4; ++y) {
        const auto* row = p.bytes().data() + static_cast<std::size_t>(y) * p.width() * 4;
        out.insert(out.end(), row + (at.first - 20) * 4, row + (at.first + 20) * 4);
    }
    return out;
}

// Export and import with no desktop dialog: the path field opens in the editor, takes the
// keys, and writes or reads the typed path; Escape closes it with nothing written or
// queued, and the next export opens it again.
TEST(EmbedInput, ExportAndImportThroughThePathField) {
    XVFB_OR_SKIP(xvfb);
    use_display(xvfb->display());
    NoDesktop desktop;
    Hands hands(xvfb->display());
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const std::uint8_t enter = hands.keycode(0xff0d);
    const std::uint8_t escape = hands.keycode(0xff1b);
    ASSERT_TRUE(enter != 0 && escape != 0);

    click_at(*e, hands, BROWSE_AT);
    ASSERT_TRUE(serve_until(*e, [&] { return selects_keys(hands, e->editor_window()); }));
    e->serve_for(std::chrono::milliseconds(200));
    const auto without_field = block(*e, FIELD_TITLE_AT);
    const auto field_open = [&] { return block(*e, FIELD_TITLE_AT) != without_field; };

    click_at(*e, hands, EXPORT_AT);
    click_at(*e, hands, THIS_PRESET_AT);
    ASSERT_TRUE(serve_until(*e, field_open)) << "the path field opens";
    e->serve_for(std::chrono::milliseconds(200));
    write_shot(*e, "export-field.png");
    // The offered name is selected: typing replaces it, and the folder stays.
    type(*e, hands, "out.preset");
    tap(hands, enter);
    ASSERT_TRUE(serve_until(*e, [&] { return fs::exists(desktop.home / "out.preset"); }));
    EXPECT_NE(read_all(desktop.home / "out.preset").find("Init"), std::string::npos);
    e->serve_for(std::chrono::milliseconds(300));
    write_shot(*e, "exported.png");
    EXPECT_TRUE(e->host_keys().empty()) << "the host hears nothing typed into the field";

    // Escape: nothing written, and nothing on the status line once the export's text went.
    e->serve_for(std::chrono::milliseconds(1600));
    const auto status_before = block(*e, STATUS_AT);
    click_at(*e, hands, EXPORT_AT);
    click_at(*e, hands, THIS_PRESET_AT);
    ASSERT_TRUE(serve_until(*e, field_open));
    tap(hands, escape);
    ASSERT_TRUE(serve_until(*e, [&] { return !field_open(); })) << "Escape closes the field";
    e->serve_for(std::chrono::milliseconds(300));
    EXPECT_EQ(block(*e, STATUS_AT), status_before) << "the status line shows nothing new";
    EXPECT_EQ(desktop.files(), std::vector<std::string>{"out.preset"});
    EXPECT_TRUE(selects_keys(hands, e->editor_window())) << "the browser beneath keeps the keys";

    click_at(*e, hands, EXPORT_AT);
    click_at(*e, hands, THIS_PRESET_AT);
    EXPECT_TRUE(serve_until(*e, field_open)) << "the next export opens the field again";
    tap(hands, escape);
    ASSERT_TRUE(serve_until(*e, [&] { return !field_open(); }));

    // Import: the field offers the home folder; the name typed after it is read.
    click_at(*e, hands, IMPORT_AT);
    ASSERT_TRUE(serve_until(*e, field_open));
    type(*e, hands, "out.preset");
    tap(hands, enter);
    ASSERT_TRUE(serve_until(*e, [&] { return !field_open(); }));
    e->serve_for(std::chrono::milliseconds(300));
    write_shot(*e, "imported.png");
    EXPECT_EQ(desktop.files(), std::vector<std::string>{"out.preset"});
}

// Holds the clipboard with a text, as another application would, until it goes.
class Xclip {
public:
    Xclip(const std::string& display, const std::string& text) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        // xclip says what it waits for even when quiet.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"xclip", "-quiet", "-selection", "clipboard", "-display", display};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, "/usr/bin/xclip", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (::write(in[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            ADD_FAILURE() << "could not hand xclip its text";
        }
        ::close(in[1]);
    }
    ~Xclip() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Xclip(const Xclip&) = delete;
    Xclip& operator=(const Xclip&) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

bool owns_clipboard(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    bool owned = false;
    if (a != nullptr) {
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
        owned = r != nullptr && r->owner != XCB_WINDOW_NONE;
        std::free(r);
        std::free(a);
    }
    xcb_disconnect(c);
    return owned;
}

// A name copied in another application is pasted into Save As with Control+V; Enter saves
// a user preset of that name.
TEST(EmbedInput, SaveAsPastesANameFromTheClipboard) {
    XVFB_OR_SKIP(xvfb);
    if (::access("/usr/bin/xclip", X_OK) != 0) {
        if (velloquine_host_native_testing::xvfb_required()) FAIL() << "xclip is not installed";
        GTEST_SKIP() << "xclip is not installed";
    }
    use_display(xvfb->display());
    Hands hands(xvfb->display());
    Xclip copied(xvfb->display(), "Warm Pad 2");
    ASSERT_TRUE(copied.started());
    bool owned = false;
    for (const auto until = Clock::now() + DEADLINE; !owned && Clock::now() < until;) {
        owned = owns_clipboard(xvfb->display());
        if (!owned) ::usleep(10'000);
    }
    ASSERT_TRUE(owned) << "xclip holds the clipboard";
    auto e = start(xvfb->display());
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->open().ok());
    const std::uint8_t control = hands.keycode(0xffe3);
    const std::uint8_t v = hands.keycode('v');
    const std::uint8_t enter = hands.keycode(0xff0d);
    ASSERT_TRUE(control != 0 && v != 0 && enter != 0);

    click_at(*e, hands, SAVE_AS_AT);
    ASSERT_TRUE(serve_until(*e, [&] { return selects_keys(hands, e->editor_window()); })) << "Save As takes the keys";
    hands.key_down(control);
    tap(hands, v);
    hands.key_up(control);
    e->serve_for(std::chrono::milliseconds(100));
    tap(hands, enter);
    const fs::path saved =
        base_testing::scratch_data_home() / "Tamrix Labs" / "Lumintrope" / "Presets" / "Warm Pad 2.preset";
    EXPECT_TRUE(serve_until(*e, [&] { return fs::exists(saved); })) << saved;
}

}  // namespace
