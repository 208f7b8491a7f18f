/*
 * Checks how the editor's size, badge, window and host timer behave, first through the plain gui
 * functions and then through the handlers of a Shell. Sizes are worked out from a base size, a
 * stepped zoom and a host scale, and the handler tests expect the same numbers as the plain ones.
 * A shared windows record notes what reaches an editor window as "<number>:<call>" and can be told
 * to refuse; the tests that compare its calls clear it first, because it outlives a single Shell.
 * The host's own records show timers, file descriptors, logs and flush requests.
 */
#include "velloquine_clap/gui.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "shell_product.hpp"

namespace {

using namespace velloquine_clap::gui;

// The height of 570 is what makes the rounding show: zooms 0.75 and 1.25 give halves, 427.5 and
// 712.5, while 1120 stays whole at each step.
constexpr BaseSize BASE{1120.0f, 570.0f};

TEST(GuiSize, EachZoomStepGivesBaseTimesZoomRoundedHalfAway) {
    const struct {
        float zoom;
        Size size;
    } cases[] = {
        {0.75f, {840, 428}}, {1.0f, {1120, 570}}, {1.25f, {1400, 713}}, {1.5f, {1680, 855}}, {2.0f, {2240, 1140}}};
    for (const auto& c : cases) EXPECT_EQ(size_at(BASE, c.zoom), c.size) << c.zoom;
    // Sizes beyond u32 stay at its largest value; a NaN zoom gives nothing.
    EXPECT_EQ(size_at(BASE, 1e30f), (Size{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(size_at(BASE, std::numeric_limits<float>::quiet_NaN()), (Size{0, 0}));
    // At a display scale the zoomed size is scaled before rounding, as snap sizes a step.
    const struct {
        float zoom;
        double scale;
        Size size;
    } scaled[] = {{1.0f, 2.0, {2240, 1140}},
                  {1.25f, 2.0, {2800, 1425}},
                  {1.5f, 2.0, {3360, 1710}},
                  {0.75f, 1.5, {1260, 641}},
                  {1.25f, 1.5, {2100, 1069}}};
    // There is one rounding, at the end: 570 * 1.25 * 1.5 is 1068.75 and gives 1069, while
    // rounding to 713 first would give 1070.
    for (const auto& c : scaled) {
        EXPECT_EQ(size_at(BASE, c.zoom, c.scale), c.size) << c.zoom << " @" << c.scale;
        // Snapping a step's own size gives that size back, so a host that repeats what it was told
        // does not shift the zoom, even where rounding turned 641.25 into 641.
        EXPECT_EQ(snap(c.size.width, c.size.height, BASE, c.scale).size, c.size) << c.zoom << " @" << c.scale;
    }
}

TEST(GuiSize, ProposedSizesSnapToTheStepThatFitsBest) {
    // 1500 x 800 is about 1.34 times the base width and 1.40 times its height, and lands on 1.25.
    // Outside the range of steps the nearest end wins: half the base size gives 0.75, and 4000 x
    // 3000 gives 2.0.
    const struct {
        std::uint32_t width, height;
        double scale;
        Snapped snapped;
    } cases[] = {
        {1500, 800, 1.0, {1.25f, {1400, 713}}},
        {560, 285, 1.0, {0.75f, {840, 428}}},
        {4000, 3000, 1.0, {2.0f, {2240, 1140}}},
        {0, 0, 1.0, {0.75f, {840, 428}}},
        {1120, 570, 1.0, {1.0f, {1120, 570}}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1.0, {2.0f, {2240, 1140}}},
        {2240, 1140, 2.0, {1.0f, {2240, 1140}}},  // the size is in host pixels at that scale
        {1500, 800, 0.0, {1.0f, {0, 0}}},         // no usable scale: the ratio is not finite
        {1500, 800, 1e300, {0.75f, {0xFFFFFFFFu, 0xFFFFFFFFu}}},
        {1500, 800, -1.0, {1.25f, {0, 0}}},
    };
    // At a scale of 1e300 the ratio is nearly zero, so the smallest step is chosen, while its size
    // overflows and stops at the largest u32. At -1 the size would be negative and stops at 0.
    for (const auto& c : cases) {
        EXPECT_EQ(snap(c.width, c.height, BASE, c.scale), c.snapped) << c.width << " x " << c.height << " @" << c.scale;
    }
}

TEST(GuiSize, HintsKeepTheBaseAspectAndOnlyAnEmbeddedX11WindowIsOffered) {
    const auto hints = resize_hints(BASE);
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    // The ratio is given by the unzoomed base size and not by a rounded step, since 840 x 428 is
    // already slightly off 1120 x 570.
    EXPECT_EQ(hints.aspect_ratio_width, 1120u);
    EXPECT_EQ(hints.aspect_ratio_height, 570u);

    EXPECT_TRUE(is_api_supported("x11", false));
    EXPECT_FALSE(is_api_supported("x11", true));
    EXPECT_FALSE(is_api_supported("cocoa", false));
    EXPECT_FALSE(is_api_supported("wayland", false));
    // The name must match exactly: letter case and a trailing space both count, and a null name
    // gets a plain no.
    EXPECT_FALSE(is_api_supported("X11", false));
    EXPECT_FALSE(is_api_supported("x11 ", false));
    EXPECT_FALSE(is_api_supported(nullptr, false));
}

TEST(GuiBadge, NamesVersionRevisionAndTime) {
    EXPECT_EQ(badge("0.1.7", "0a1b2c3", "09:05"), "v0.1.7 0a1b2c3 09:05");
    // This build's own: "v0.1.7 " then seven lowercase hex digits, a space and HH:MM.
    const std::string built = build_badge("0.1.7");
    // Seven characters of version, seven of revision, a space and five of time make 20. The ASSERT
    // ends the test on any other length, before the indexing below could run past the end.
    ASSERT_EQ(built.size(), 20u) << built;
    EXPECT_EQ(built.substr(0, 7), "v0.1.7 ") << built;
    for (std::size_t i = 7; i < 14; ++i) {
        // isdigit is undefined for a negative char, hence the cast. The letters are compared by
        // hand because isxdigit would let uppercase through.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(built[i])) || (built[i] >= 'a' && built[i] <= 'f'))
            << built;
    }
    EXPECT_EQ(built[14], ' ');
    EXPECT_EQ(built[17], ':');
    for (std::size_t i : {15u, 16u, 18u, 19u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(built[i]))) << built;
}

// ---- the instance's gui extension and host timer ---------------------------------------

namespace handlers {

namespace abi = clap_glue::abi;
using velloquine_clap_testing::Shell;
using velloquine_clap_testing::windows;
using Calls = std::vector<std::string>;

abi::Window x11_window(std::uint64_t id) {
    // Zeroed first, so that only the api name and the x11 id carry anything. An id of 0 makes a
    // window that set_parent refuses.
    abi::Window w{};
    w.api = abi::WINDOW_API_X11;
    w.x11 = id;
    return w;
}

// Fails the calling test if the size is refused. The result is in host pixels, with zoom and scale
// already applied.
Size size_of(Shell& shell) {
    Size s;
    EXPECT_TRUE(shell.clap.gui_size(s.width, s.height));
    return s;
}

TEST(GuiHandlers, OnlyAnEmbeddedX11EditorIsCreated) {
    Shell shell;
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(shell.clap.gui_preferred_api(api, floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_TRUE(shell.clap.gui_is_api_supported("x11", false));
    EXPECT_FALSE(shell.clap.gui_is_api_supported("cocoa", false));
    EXPECT_TRUE(shell.logs(abi::LOG_WARNING).empty());  // asking logs nothing
    EXPECT_TRUE(shell.clap.gui_create("x11", false));
    EXPECT_FALSE(shell.clap.gui_create("x11", true));
    EXPECT_FALSE(shell.clap.gui_create("cocoa", false));
    // One warning for each refused create; the create that succeeded adds none.
    EXPECT_EQ(shell.logs(abi::LOG_WARNING),
              (Calls{"only an embedded x11 editor is offered", "only an embedded x11 editor is offered"}));
    EXPECT_EQ(windows.opened, 0);  // create builds nothing
    EXPECT_TRUE(shell.clap.gui_set_scale(2.0));
    EXPECT_TRUE(shell.clap.gui_can_resize());
}

TEST(GuiHandlers, SizesFollowTheZoomThatSetSizeSnaps) {
    windows.clear();
    Shell shell;
    EXPECT_EQ(size_of(shell), (Size{1120, 570}));
    std::uint32_t w = 1500, h = 800;
    ASSERT_TRUE(shell.clap.gui_adjust_size(w, h));
    EXPECT_EQ((Size{w, h}), (Size{1400, 713}));
    EXPECT_EQ(size_of(shell), (Size{1120, 570}));  // adjusting changes nothing

    ASSERT_TRUE(shell.clap.gui_set_size(1500, 800));
    // What counts from here on is the step, not the size asked for: 1500 x 800 became zoom 1.25,
    // and gui_size works out 1400 x 713 from it.
    EXPECT_EQ(shell.clap.main_thread().zoom, 1.25f);
    EXPECT_EQ(size_of(shell), (Size{1400, 713}));
    shell.open_window();
    // The window gets the base size and the zoom separately. Passing 1400 x 713 along with 1.25
    // would apply the zoom twice.
    EXPECT_EQ(windows.last_options.zoom, 1.25f);
    EXPECT_EQ(windows.last_options.width, 1120.0f);
    EXPECT_EQ(windows.last_options.height, 570.0f);
    EXPECT_EQ(windows.last_options.title, "Shell");
    EXPECT_TRUE(windows.last_options.native_prompt);
    EXPECT_TRUE(windows.had_skin);

    ASSERT_TRUE(shell.clap.gui_set_size(560, 285));  // an open window follows at once
    EXPECT_EQ(size_of(shell), (Size{840, 428}));
    abi::GuiResizeHints hints{};
    ASSERT_TRUE(shell.clap.gui_resize_hints(hints));
    // The window is now at 0.75, yet the hints still carry the base size, so the aspect does not
    // drift with the zoom.
    EXPECT_EQ(hints.aspect_ratio_width, 1120u);
    EXPECT_EQ(hints.aspect_ratio_height, 570u);
    // The set_size made before opening shows only in the options; the one made afterwards is sent
    // on as a zoom call.
    EXPECT_EQ(windows.calls, (Calls{"1:badge", "1:zoom 0.75"}));
}

TEST(GuiHandlers, TheHostsScaleSizesTheEditorInHostPixelsAndReachesTheWindow) {
    windows.clear();
    Shell shell;
    for (const double refused :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(shell.clap.gui_set_scale(refused)) << refused;
    }
    EXPECT_EQ(size_of(shell), (Size{1120, 570}));  // nothing refused was kept

    ASSERT_TRUE(shell.clap.gui_set_scale(2.0));
    EXPECT_EQ(size_of(shell), (Size{2240, 1140}));
    std::uint32_t w = 2240, h = 1140;
    ASSERT_TRUE(shell.clap.gui_adjust_size(w, h));
    EXPECT_EQ((Size{w, h}), (Size{2240, 1140}));
    // At scale 2, 3000 x 1600 host pixels are 1500 x 800 unscaled ones, so this lands on 1.25 as
    // it does at scale 1. The size is then 1120 * 1.25 * 2 = 2800 by 1425.
    ASSERT_TRUE(shell.clap.gui_set_size(3000, 1600));
    EXPECT_EQ(shell.clap.main_thread().zoom, 1.25f);
    EXPECT_EQ(size_of(shell), (Size{2800, 1425}));

    shell.open_window();
    EXPECT_EQ(windows.last_options.scale, 2.0);
    ASSERT_TRUE(shell.clap.gui_set_scale(1.5));
    EXPECT_FALSE(shell.clap.gui_set_scale(0.0));
    // The accepted change reaches the open window once and the refused 0.0 not at all. The zoom
    // stays at 1.25, so the size becomes 1120 * 1.25 * 1.5 = 2100 by 1069.
    EXPECT_EQ(windows.calls, (Calls{"1:badge", "1:scale 1.50"}));
    EXPECT_EQ(size_of(shell), (Size{2100, 1069}));
}

TEST(GuiHandlers, WithoutADesktopToAskCreateKeepsScaleOneAndNeverOverridesTheHost) {
    for (const char* display : {static_cast<const char*>(nullptr), ":9999"}) {  // none, and one that is not there
        Shell shell;
        if (display != nullptr) ::setenv("DISPLAY", display, 1);
        ASSERT_TRUE(shell.clap.gui_create("x11", false));
        EXPECT_EQ(shell.clap.main_thread().scale, 1.0) << (display ? display : "unset");
        EXPECT_EQ(size_of(shell), (Size{1120, 570}));
        ::unsetenv("DISPLAY");
    }
    Shell shell;
    // The order matters: the host's scale is given before create runs, so create must leave it
    // alone.
    ASSERT_TRUE(shell.clap.gui_set_scale(2.0));
    ASSERT_TRUE(shell.clap.gui_create("x11", false));
    EXPECT_EQ(size_of(shell), (Size{2240, 1140}));
}

TEST(GuiHandlers, AReadyFdReachesTheOpenWindowOnly) {
    windows.clear();
    Shell shell;
    shell.clap.on_fd(7, abi::FD_READ);  // no window: nothing to tell
    shell.open_window();
    shell.clap.on_fd(7, abi::FD_READ | abi::FD_ERROR);
    shell.clap.gui_destroy();
    shell.clap.on_fd(7, abi::FD_READ);
    // The 5 is FD_READ and FD_ERROR together, passed on as the host gave them.
    EXPECT_EQ(windows.calls, (Calls{"1:badge", "1:fd 7 5", "1:close"}));
}

TEST(GuiHandlers, SetParentOpensWithTheBadgeAndRegistersOneTimerForAnyNumberOfWindows) {
    windows.clear();
    Shell shell;
    shell.open_window();
    EXPECT_EQ(windows.last_badge.substr(0, 7), "v2.3.4 ");
    ASSERT_EQ(shell.host.records().timers.size(), 1u);
    EXPECT_EQ(shell.host.records().timers[0].period_ms, 16u);

    shell.open_window();  // a second parent without destroy: the first window goes
    // The new window is open and has its badge before the old one closes. This order is what lets
    // a failed set_parent keep the old window.
    EXPECT_EQ(windows.calls, (Calls{"1:badge", "2:badge", "1:close"}));
    // The host's record keeps a timer even after it is unregistered, so a size that stays at 1
    // means the second window made no registration of its own.
    EXPECT_EQ(shell.host.records().timers.size(), 1u);

    EXPECT_TRUE(shell.clap.gui_show());
    EXPECT_TRUE(shell.clap.gui_hide());
    EXPECT_TRUE(shell.clap.gui_set_transient(x11_window(7)));
    shell.clap.gui_suggest_title("ignored");
    shell.clap.gui_destroy();
    // The transient window and the suggested title leave no entry, as neither is passed on to the
    // window.
    EXPECT_EQ(windows.calls, (Calls{"1:badge", "2:badge", "1:close", "2:show", "2:hide", "2:close"}));
    EXPECT_EQ(shell.live_timers(), 0u);

    // Shown or hidden without a window, and destroyed twice: nothing to do, no error.
    EXPECT_TRUE(shell.clap.gui_show());
    EXPECT_TRUE(shell.clap.gui_hide());
    shell.clap.gui_destroy();
    EXPECT_TRUE(shell.logs(abi::LOG_ERROR).empty());
}

TEST(GuiHandlers, AFailedSetParentKeepsThePreviousWindowAndAsksNoTimer) {
    struct Case {
        const char* what;
        abi::Window parent;
        bool layer_refuses;
        const char* log;
        const char* stderr_line;
    };
    int view = 0;
    abi::Window cocoa{};
    cocoa.api = abi::WINDOW_API_COCOA;
    cocoa.cocoa = &view;
    abi::Window no_api{};
    // An id with no api name beside it is not enough to count as an x11 window.
    no_api.x11 = 42;
    const Case cases[] = {
        {"window id 0", x11_window(0), false, "host window has no usable handle", ""},
        {"another api", cocoa, false, "host window has no usable handle", ""},
        {"no api", no_api, false, "host window has no usable handle", ""},
        {"window layer fails", x11_window(42), true, "could not open the editor window",
         "org.example.shell: could not open the editor: no display\n"},
    };
    // Each case runs twice: on an instance without a window, where the log and stderr text are
    // checked, and on one that already has a window, which must survive the failure.
    for (const Case& c : cases) {
        windows.clear();
        {
            Shell fresh;
            windows.refuse = c.layer_refuses;
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(fresh.clap.gui_set_parent(c.parent)) << c.what;
            // The window layer's own reason goes to stderr only; the host's log gets the general
            // sentence. A parent refused for its handle prints nothing.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_line) << c.what;
            EXPECT_EQ(fresh.logs(abi::LOG_ERROR), Calls{c.log}) << c.what;
            EXPECT_TRUE(fresh.host.records().timers.empty()) << c.what;
        }
        // clear also takes back refuse, so the first window below opens even in the last case.
        // refuse is then set again for the second attempt.
        windows.clear();
        Shell shell;
        shell.open_window();
        windows.refuse = c.layer_refuses;
        ::testing::internal::CaptureStderr();
        // The text was already checked above. Fetching it still matters, because it ends the
        // capture, and the next CaptureStderr needs the earlier one to be over.
        EXPECT_FALSE(shell.clap.gui_set_parent(c.parent)) << c.what;
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(windows.calls, Calls{"1:badge"}) << c.what;  // still open
        EXPECT_TRUE(shell.clap.gui_show());
        EXPECT_EQ(windows.calls.back(), "1:show") << c.what;
    }
}

TEST(GuiHandlers, AHostThatRefusesOrLacksTimersStillGetsAWindow) {
    // Both hosts still grant file descriptors, so the window has one way left to be driven, and a
    // missing timer alone is not logged as an error.
    lumintrope_host::host::Offers refusing;
    refusing.grant_timers = false;
    lumintrope_host::host::Offers lacking;
    lacking.timer_support = false;
    for (const auto& offers : {refusing, lacking}) {
        windows.clear();
        Shell shell(offers);
        shell.open_window();
        EXPECT_EQ(windows.opened, 1);
        EXPECT_TRUE(shell.host.records().timers.empty());
        EXPECT_TRUE(shell.logs(abi::LOG_ERROR).empty());
        shell.clap.gui_destroy();  // nothing to unregister
    }
}

TEST(GuiHandlers, AWindowNeedsTheHostsTimerOrItsFds) {
    using lumintrope_host::host::Offers;
    struct Case {
        const char* what;
        Offers offers;
        bool opens;
        // This tells the two failures apart. A host that offers neither is turned away before
        // anything opens, so 0; a refusal shows only once a window is there, so 1.
        int windows_opened;
        const char* log;
        std::size_t timers;  // registered while open
        std::size_t fds;
    };
    Offers neither;
    neither.timer_support = false;
    neither.posix_fd = false;
    Offers refused;
    refused.grant_timers = false;
    refused.grant_fds = false;
    Offers fds_only;
    fds_only.timer_support = false;
    Offers timer_only;
    timer_only.posix_fd = false;
    Offers fds_refused;
    fds_refused.grant_fds = false;
    const Case cases[] = {
        {"both", {}, true, 1, nullptr, 1, 1},
        {"fds only", fds_only, true, 1, nullptr, 0, 1},
        {"timer only", timer_only, true, 1, nullptr, 1, 0},
        {"fds refused", fds_refused, true, 1, nullptr, 1, 0},
        {"neither offered", neither, false, 0, "the host offers neither timer-support nor posix-fd-support", 0, 0},
        {"both refused", refused, false, 1, "the host refused both the editor's timer and its file descriptors", 0, 0},
    };
    for (const Case& c : cases) {
        windows.clear();
        Shell shell(c.offers);
        EXPECT_EQ(shell.clap.gui_set_parent(x11_window(42)), c.opens) << c.what;
        EXPECT_EQ(windows.opened, c.windows_opened) << c.what;
        EXPECT_EQ(shell.logs(abi::LOG_ERROR), c.log ? Calls{c.log} : Calls{}) << c.what;
        EXPECT_EQ(shell.live_timers(), c.timers) << c.what;
        EXPECT_EQ(shell.host.watched_fds().size(), c.fds) << c.what;
        // The close entry stands without a badge entry before it, so a window gets its badge only
        // after the host has granted a timer or descriptors.
        if (!c.opens) {
            // A window opened and refused is closed again, leaving nothing behind.
            EXPECT_EQ(windows.calls, c.windows_opened ? Calls{"1:close"} : Calls{}) << c.what;
            EXPECT_TRUE(shell.host.records().timers.empty()) << c.what;
        }
        // This also runs after a failed set_parent, where destroy must find nothing left to undo.
        shell.clap.gui_destroy();
        EXPECT_EQ(shell.live_timers(), 0u) << c.what;
        EXPECT_TRUE(shell.host.watched_fds().empty()) << c.what;
    }
}

TEST(GuiHandlers, DestroyWithoutSetParentUnregistersNothingAndAGoneInstanceLeavesNoTimer) {
    Shell shell;
    shell.clap.gui_destroy();
    EXPECT_TRUE(shell.host.records().timers.empty());

    // This host lives outside the block so that its records can be read once the instance is gone.
    // The instance ends with its window open and without gui_destroy, so its own destruction has
    // to unregister the timer.
    lumintrope_host::host::Host host;
    {
        clap_glue::host::HostRef ref(host.raw(), "org.example.shell");
        ref.bind_extensions();
        velloquine_clap::clap::Clap<velloquine_clap_testing::ShellProduct> clap(ref);
        ASSERT_TRUE(clap.init());
        ASSERT_TRUE(clap.gui_set_parent(x11_window(42)));
        ASSERT_EQ(host.records().timers.size(), 1u);
    }
    EXPECT_FALSE(host.records().timers[0].registered);
}

TEST(GuiHandlers, TheTimerPumpsTicksAndAsksOneFlushForAnEditOnlyWhenNotProcessing) {
    windows.clear();
    Shell shell;
    shell.open_window();
    const abi::Id timer = shell.host.records().timers.at(0).id;
    (void)shell.editor().borrow_mut()->take_host_flush_wanted();

    // The host's automation reaches the model on the next tick.
    shell.clap.main_thread().link->end().publish_host(2, 4.0f);
    shell.clap.on_timer(timer);
    EXPECT_EQ(shell.values()[2], 4.0f);
    EXPECT_EQ(windows.calls.back(), "1:tick");
    // A change that came from the host does not ask the host for a flush.
    EXPECT_EQ(shell.host.records().flush_requests, 0);

    shell.edit(0, 1.0f);
    shell.clap.on_timer(timer);
    shell.clap.on_timer(timer + 7);  // the id is not compared
    // Two ticks make one request: the first takes the wish the edit left, and the second finds
    // none.
    EXPECT_EQ(shell.host.records().flush_requests, 1);

    // While the state is in use a tick neither pumps nor asks; the next one catches up.
    shell.edit(0, 2.0f);
    shell.clap.main_thread().link->end().publish_host(1, -4.0f);
    {
        // This borrow is held across the tick, so the model still shows 0.5 for parameter 1, and
        // the flush wanted by the edit stays pending.
        auto in_use = shell.editor().borrow();
        shell.clap.on_timer(timer);
        EXPECT_EQ(in_use->model.values[1], 0.5f);
        EXPECT_EQ(shell.host.records().flush_requests, 1);
    }
    shell.clap.on_timer(timer);
    EXPECT_EQ(shell.values()[1], -4.0f);
    EXPECT_EQ(shell.host.records().flush_requests, 2);

    // While processing the audio side hands edits to the host at every block.
    ASSERT_TRUE(shell.clap.activate(48000.0, 1, 512));
    ASSERT_TRUE(shell.clap.start_processing());
    shell.edit(0, 3.0f);
    shell.clap.on_timer(timer);
    EXPECT_EQ(shell.host.records().flush_requests, 2);
    shell.clap.stop_processing();
    shell.clap.deactivate();

    // Destroying the editor asks for what an edit left pending.
    shell.edit(0, 4.0f);
    // With the timer gone no tick would follow, so destroy has to make the request itself. The
    // edits to 3 and 4 together cost one request, taking the count from 2 to 3.
    shell.clap.gui_destroy();
    EXPECT_EQ(shell.host.records().flush_requests, 3);
}

}  // namespace handlers

}  // namespace
