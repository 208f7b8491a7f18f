// A paste from the desktop's clipboard as the editor window asks for it, against an owner
// that answers at once (a private Xvfb, the owner a thread of the bench's own): the round
// trips of a paste, far below the 200 ms a slow owner may take.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "velloquine_host_native/x11.hpp"
#include "velloquine_host_native_testing/xvfb.hpp"

namespace {

namespace layer = velloquine_host_native::layer;

// Costs one round trip. The 0 lets the server create a name it does not know yet, so NONE comes
// back only when the request fails and the reply is null.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

// The least a window needs to open: it draws nothing and captures each event, so next to none of
// the measured time is spent here.
struct Quiet final : layer::Handler {
    base::result::Status on_redraw() override { return base::result::ok(); }
    void on_damage() override {}
    base::result::Status on_resize(const layer::WindowInfo&) override { return base::result::ok(); }
    layer::EventAnswer on_event(const layer::NativeEvent&) override { return layer::EventAnswer::Captured; }
    void on_timer() override {}
};

// Owns CLIPBOARD and answers every request with the text at once.
class PromptOwner {
public:
    // Sets up the connection, the window and the selection before the thread starts. From then
    // until the join only the thread uses c_.
    PromptOwner(const std::string& display, std::string text)
        : c_(xcb_connect(display.c_str(), nullptr)), text_(std::move(text)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // Never mapped: the window exists to own the selection and to have the requests addressed
        // to it.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        utf8_ = atom(c_, "UTF8_STRING");
        xcb_set_selection_owner(c_, window_, atom(c_, "CLIPBOARD"), XCB_CURRENT_TIME);
        // Waits for a reply nobody reads. The server handles one connection's requests in order,
        // so once it arrives the ownership is in force and the first paste finds an owner.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] {
            while (!stop_) {
                // A request wakes the poll at once; the 10 ms limit bounds how long a quiet thread
                // takes to notice stop_.
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                (void)::poll(&fd, 1, 10);
                // Empties the queue: xcb may read several events from the socket in one go, and
                // poll would not report those again.
                while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                    // The top bit marks an event sent by another client, so it is masked off
                    // before the type is compared.
                    if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                        const auto& r = reinterpret_cast<const xcb_selection_request_event_t&>(*event);
                        // The text must be in the property before the notify goes out, since the
                        // requestor reads it on being told. With format 8 the length counts bytes.
                        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, utf8_, 8,
                                            static_cast<std::uint32_t>(text_.size()), text_.data());
                        xcb_selection_notify_event_t n{};
                        n.response_type = XCB_SELECTION_NOTIFY;
                        n.time = r.time;
                        n.requestor = r.requestor;
                        n.selection = r.selection;
                        n.target = r.target;
                        n.property = r.property;
                        xcb_send_event(c_, 0, r.requestor, 0, reinterpret_cast<const char*>(&n));
                        // Without the flush the answer could stay in xcb's buffer while the paste
                        // waits for it.
                        xcb_flush(c_);
                    }
                    std::free(event);
                }
            }
        });
    }
    ~PromptOwner() {
        // The order matters: the thread uses c_ until it is joined, so the connection closes last.
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }

private:
    xcb_connection_t* c_;
    std::string text_;
    xcb_window_t window_ = 0;
    xcb_atom_t utf8_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_PasteFromAPromptOwner(benchmark::State& state) {
    auto started = velloquine_host_native_testing::Xvfb::start();
    if (!started.ok()) {
        state.SkipWithError("no X server");
        return;
    }
    const std::string display = started.value()->display();
    velloquine_host_native::x11::LayerOptions options;
    options.display = display;
    velloquine_host_native::x11::Layer opener(options);
    // Held for the whole run: the server resets when its last client leaves.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<velloquine::textfield::Clipboard> clipboard;
    auto window =
        opener.open(root, {"Paste", 40.0, 30.0, 1.0},
                    [&](const layer::WindowContext& context) -> base::result::Result<std::unique_ptr<layer::Handler>> {
                        // Kept outside the callback, because the timed loop pastes through it
                        // after open has returned.
                        clipboard = context.services().clipboard;
                        return std::unique_ptr<layer::Handler>(std::make_unique<Quiet>());
                    });
    if (!window.ok() || clipboard == nullptr) {
        xcb_disconnect(c);
        state.SkipWithError("no editor window");
        return;
    }
    // Ten bytes of text, so one property write carries the whole answer.
    PromptOwner owner(display, "Warm Pad 2");
    benchmark::IterationCount pasted = 0;
    for (auto _ : state) {
        auto text = clipboard->text();
        pasted += text.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(text);
        window.value()->drain();
    }
    // A single empty paste fails the run, as its time would not be that of an answered one.
    if (pasted != state.iterations()) state.SkipWithError("a paste gave nothing");
    // The window closes while c still keeps the server from resetting.
    window.value().reset();
    xcb_disconnect(c);
}
BENCHMARK(BM_PasteFromAPromptOwner)->Unit(benchmark::kMicrosecond);

}  // namespace
