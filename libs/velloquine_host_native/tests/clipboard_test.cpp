// The clipboard over a private X server: a real owner (xclip) and small owners of the
// test's own that answer, refuse, stay silent or answer in pieces.
#include "velloquine_host_native/clipboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velloquine_host_native/x11.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

extern char** environ;

namespace {

namespace layer = velloquine_host_native::layer;
namespace x11 = velloquine_host_native::x11;
using Clock = std::chrono::steady_clock;

// Interning with only_if_exists at 0 creates a name the server does not know yet, so XCB_ATOM_NONE
// comes back just when the request itself fails. The call waits for the server's reply, which xcb
// allocates and the caller frees.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

// A window that records the sizes the server reports.
struct Counting final : layer::Handler {
    // Points at the list in Window, which this handler fills but does not own.
    std::vector<double>* widths;
    explicit Counting(std::vector<double>* w) : widths(w) {}
    base::result::Status on_redraw() override { return base::result::ok(); }
    void on_damage() override {}
    base::result::Status on_resize(const layer::WindowInfo& info) override {
        widths->push_back(info.width);
        return base::result::ok();
    }
    layer::EventAnswer on_event(const layer::NativeEvent&) override { return layer::EventAnswer::Captured; }
    void on_timer() override {}
};

// An editor window of the X11 layer on the root, and the clipboard it offers.
struct Window {
    explicit Window(const std::string& display) {
        x11::LayerOptions options;
        options.display = display;
        x11::Layer opener(options);
        // Held while the window opens: the server resets when its last client leaves.
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The callback runs during open and captures by reference. It takes what the tests need
        // out of the context before handing the handler over.
        auto opened = opener.open(
            root, {"Clipboard", 40.0, 30.0, 1.0},
            [&](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                layer::Services services = context.services();
                // Moved out of the services, so the test owns the clipboard and can still call it
                // after the window is gone.
                clipboard = std::move(services.clipboard);
                parent = services.dialog_parent;
                id = static_cast<xcb_window_t>(context.native_id());
                return std::unique_ptr<layer::Handler>(std::make_unique<Counting>(&widths));
            });
        xcb_disconnect(c);
        // A constructor cannot use a fatal assertion, so a failed open is only recorded here. Each
        // test therefore checks that clipboard is not null before it goes on.
        EXPECT_TRUE(opened.ok()) << opened.message();
        if (opened) window = std::move(opened).value();
    }

    std::unique_ptr<velloquine::textfield::Clipboard> clipboard;
    std::optional<std::uint64_t> parent;
    std::unique_ptr<layer::NativeWindow> window;
    xcb_window_t id = 0;
    std::vector<double> widths;
};

// How the test's owner answers a request for the clipboard's text.
enum class Answer { Text, Refuse, Silent, Incr, ResizeThenText };

// Owns CLIPBOARD on a connection of its own and answers from a thread until it goes.
class Owner {
public:
    // The thread starts as the last step, once the window, the atoms and the ownership are in
    // place, because serve() reads those members without a lock.
    Owner(const std::string& display, Answer answer, std::string text = {})
        : c_(xcb_connect(display.c_str(), nullptr)), answer_(answer), text_(std::move(text)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // A selection is owned through a window, so this one only lends its id and is never
        // mapped. An input-only window must have a border and a depth of zero, or the server
        // rejects it.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom(c_, "CLIPBOARD");
        utf8_ = atom(c_, "UTF8_STRING");
        incr_ = atom(c_, "INCR");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        // The reply is thrown away; waiting for it is the point. The server handles a connection's
        // requests in order, so once it answers, the ownership request has been handled and a
        // paste made right after the constructor finds this owner.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] { serve(); });
    }
    ~Owner() {
        // The thread uses the connection, so it must have ended before the disconnect. It sees the
        // flag after at most one poll timeout when idle. Closing the connection destroys the
        // window, which leaves CLIPBOARD without an owner for the next test case.
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            // The 10 ms limit lets the loop look at stop_ again even when no request ever comes.
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            (void)::poll(&fd, 1, 10);
            // Emptied completely before the next poll: xcb may have read several events into its
            // own queue, and the descriptor would not become readable again for those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                // The top bit only marks events made by SendEvent, so it is masked off before the
                // type is compared.
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    answer(reinterpret_cast<const xcb_selection_request_event_t&>(*event));
                }
                std::free(event);
            }
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Counted before any answer goes out, so the test sees the request as soon as its paste
        // returns, and silent owners count too.
        ++requests_;
        // The notice repeats the request's fields so the requestor can match it to what it asked.
        // Its property says where the text was put.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        switch (answer_) {
            case Answer::Silent: return;
            // A notice without a property is how an owner says it cannot convert the selection.
            case Answer::Refuse: notify.property = XCB_ATOM_NONE; break;
            case Answer::Incr: {
                // Type INCR announces a transfer in pieces, and its one 32-bit value is a lower
                // bound of the size, here 1,048,576 bytes. No piece ever follows, so a reader that
                // waited for them would get nothing.
                const std::uint32_t size = 1 << 20;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1,
                                    &size);
                break;
            }
            case Answer::ResizeThenText: {
                // A size notice of a size nobody asked for, as a host resizing us would cause.
                xcb_configure_notify_event_t resized{};
                // Sent ahead of the selection notice on the same connection, so it reaches the
                // window first and the waiting paste has to get past it.
                resized.response_type = XCB_CONFIGURE_NOTIFY;
                resized.event = request.requestor;
                resized.window = request.requestor;
                resized.width = 77;
                resized.height = 55;
                xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&resized));
                [[fallthrough]];
            }
            case Answer::Text:
                // The property is written before the notice is sent, because the requestor reads
                // it as soon as the notice arrives. An empty text still gives a property, with a
                // length of zero.
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8_, 8,
                                    static_cast<std::uint32_t>(text_.size()), text_.data());
                break;
        }
        // With an empty event mask the server delivers the notice to the client that created the
        // requestor window, whatever events that client selected.
        xcb_send_event(c_, 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    Answer answer_;
    std::string text_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0;
    xcb_atom_t utf8_ = 0;
    xcb_atom_t incr_ = 0;
    // Atomic, as is the counter below, because the test's thread and the serving thread both use
    // them.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A text as a failure shows it: its size and its start.
std::string shown(const std::optional<std::string>& text) {
    if (!text) return "none";
    return std::to_string(text->size()) + " bytes \"" + text->substr(0, 40) + "\"";
}

// Generous: only a paste that hangs fails it.
constexpr auto HANG = std::chrono::seconds(5);

TEST(Clipboard, WhatTheOwnerAnswers) {
    XVFB_OR_SKIP(xvfb);
    Window w(xvfb->display());
    ASSERT_NE(w.clipboard, nullptr);
    EXPECT_FALSE(w.clipboard->text().has_value()) << "no owner";

    struct Case {
        const char* what;
        Answer answer;
        std::string text;
        // No value means that the paste yields nothing, which is also what an empty text must
        // give. In the ill-formed case FF, the lone C3 and the unfinished E2 82 become one U+FFFD
        // each, while the bracket after C3 is kept.
        std::optional<std::string> want;
    };
    // clang-format off
    const Case cases[] = {
        {"text", Answer::Text, "Warm Pad 2", "Warm Pad 2"},
        {"empty text", Answer::Text, "", std::nullopt},
        {"refused", Answer::Refuse, "", std::nullopt},
        {"never answers", Answer::Silent, "", std::nullopt},
        {"in pieces", Answer::Incr, "", std::nullopt},
        {"ill-formed UTF-8", Answer::Text, "a\xFF\xC3(b\xE2\x82", "a\uFFFD\uFFFD(b\uFFFD"},
        {"too long", Answer::Text, std::string(70'000, 'x'), std::string(velloquine_host_native::clipboard::MAX_BYTES, 'x')},
        // A character across the limit is left out whole.
        {"cut at a character", Answer::Text, std::string(65'535, 'x') + "\xC3\xA9", std::string(65'535, 'x')},
        // After one that never answered, the next owner's answer is taken, not mixed up.
        {"after a silent owner", Answer::Text, "Bright Keys", "Bright Keys"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case only, so each case starts with a new owner while the window and its
        // clipboard stay the same throughout.
        Owner owner(xvfb->display(), c.answer, c.text);
        const auto start = Clock::now();
        const auto got = w.clipboard->text();
        // Compared as a plain condition so that a failure prints the short form and not some
        // 65,000 characters.
        EXPECT_TRUE(got == c.want) << shown(got) << " instead of " << shown(c.want);
        EXPECT_LT(Clock::now() - start, HANG);
        // One paste asks the owner exactly once, also when it is refused or left without an
        // answer.
        EXPECT_EQ(owner.requests(), 1);
    }
}

// Events the window receives while a paste waits are handled afterwards, not lost.
TEST(Clipboard, EventsDuringAPasteStayQueued) {
    XVFB_OR_SKIP(xvfb);
    Window w(xvfb->display());
    ASSERT_NE(w.clipboard, nullptr);
    {
        Owner owner(xvfb->display(), Answer::ResizeThenText, "Warm Pad 2");
        EXPECT_EQ(w.clipboard->text(), "Warm Pad 2");
    }
    // Counts just the width the owner made up, so other sizes in the list do not matter.
    const auto resized_to_77 = [&] { return std::count(w.widths.begin(), w.widths.end(), 77.0); };
    EXPECT_EQ(resized_to_77(), 0) << "held while the paste waited";
    w.window->drain();
    EXPECT_EQ(resized_to_77(), 1) << "handled at the next drain";
}

TEST(Clipboard, NothingOnceTheWindowHasClosed) {
    XVFB_OR_SKIP(xvfb);
    Window w(xvfb->display());
    ASSERT_NE(w.clipboard, nullptr);
    Owner owner(xvfb->display(), Answer::Text, "Warm Pad 2");
    // Shows that this owner does answer, so the missing text after the close is due to the closed
    // window and not to the owner.
    ASSERT_EQ(w.clipboard->text(), "Warm Pad 2");
    w.window.reset();
    EXPECT_FALSE(w.clipboard->text().has_value());
}

// xclip, as a desktop's application would, holds the text.
TEST(Clipboard, TextCopiedInAnotherProgram) {
    XVFB_OR_SKIP(xvfb);
    if (::access("/usr/bin/xclip", X_OK) != 0) {
        // Where the X server is required, a missing xclip is a failure too, so the test cannot
        // drop out unnoticed.
        if (velloquine_host_native_testing::xvfb_required()) FAIL() << "xclip is not installed";
        GTEST_SKIP() << "xclip is not installed";
    }
    Window w(xvfb->display());
    ASSERT_NE(w.clipboard, nullptr);
    int in[2];
    // Close-on-exec keeps the pipe's own descriptors out of xclip. If it inherited the write end,
    // its input would never end. The copy made on descriptor 0 does not carry the flag and stays
    // open.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // xclip says what it waits for even when quiet.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The quiet option also keeps xclip in the foreground, so the spawned pid is the process that
    // holds the text and the one to stop at the end.
    std::vector<std::string> args = {"xclip", "-quiet", "-selection", "clipboard", "-display", xvfb->display()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/usr/bin/xclip", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    const std::string text = "Warm Pad 2";
    ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in[1]);

    xcb_connection_t* c = xcb_connect(xvfb->display().c_str(), nullptr);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    bool owned = false;
    // xclip takes the selection some time after it is spawned, so its ownership is awaited before
    // pasting, every 10 ms and for at most HANG.
    for (const auto until = Clock::now() + HANG; !owned && Clock::now() < until;) {
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        owned = r != nullptr && r->owner != XCB_WINDOW_NONE;
        std::free(r);
        if (!owned) ::usleep(10'000);
    }
    xcb_disconnect(c);
    // Not fatal, so a failure still reaches the lines that stop xclip and reap it.
    EXPECT_TRUE(owned);
    EXPECT_EQ(w.clipboard->text(), text);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
