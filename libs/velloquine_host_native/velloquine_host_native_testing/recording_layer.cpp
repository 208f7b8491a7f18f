/*
 * Plays a native window layer in memory: requests are written to a record, and native events come
 * only from calls on the layer. Opening hands the builder a context around a backend, keeps the
 * handler it builds and returns a window that closes on destruction. Backend, timers and window
 * each hold the shared state, so it outlives the layer, whose pointer there is then null. Redraw
 * requests only set a flag, which serving clears before it calls the handler. No lock guards the
 * state.
 */
#include "velloquine_host_native_testing/recording_layer.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace velloquine_host_native_testing {

using base::result::failure;
using base::result::Status;

Status RecordingPresenter::present(const velloquine_core::draw::Pixmap& buffer,
                                   std::span<const velloquine_core::geom::PixelRect> damage, bool full, bool partial) {
    // A set failure returns before logging, so the log holds only frames that were presented
    // successfully.
    if (log_->fail_present) return failure(*log_->fail_present);
    const auto bytes = buffer.bytes();
    log_->frames.push_back(PresentedFrame{
        buffer.width(), buffer.height(), {bytes.begin(), bytes.end()}, {damage.begin(), damage.end()}, full, partial});
    // Frees the pixels of the one frame that has just fallen out of the newest `keep`. With keep
    // at 2, the third frame gives index 3 - 2 - 1 = 0. The entry itself stays with its size,
    // damage and flags, so frame counts and indices still hold.
    if (log_->frames.size() > log_->keep) {
        auto& old = log_->frames[log_->frames.size() - log_->keep - 1].bytes;
        // Swapping with an empty vector releases the memory; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(old);
    }
    return base::result::ok();
}

Status RecordingPresenter::resize(std::uint32_t width, std::uint32_t height) {
    if (log_->fail_resize) return failure(*log_->fail_resize);
    log_->sizes.emplace_back(width, height);
    return base::result::ok();
}

std::optional<velloquine_core::draw::Pixmap> last_frame(const PresenterLog& log) {
    if (log.frames.empty()) return std::nullopt;
    const PresentedFrame& frame = log.frames.back();
    auto pixmap = velloquine_core::draw::Pixmap::make(frame.width, frame.height);
    // A frame whose pixels were already freed fails the size comparison and gives none, which also
    // keeps the copy below inside the pixmap.
    if (!pixmap || frame.bytes.size() != pixmap->byte_size()) return std::nullopt;
    std::copy(frame.bytes.begin(), frame.bytes.end(), pixmap->bytes().begin());
    return pixmap;
}

// What the layer and its one open window share with the window's context, which may
// outlive both.
struct RecordingLayer::Shared {
    RecordingLayer* layer = nullptr;  // none once the layer is gone
    LayerRecord record;
    std::unique_ptr<layer::Handler> handler;
    double scale = 1.0;
    // Several requests before a serve merge into one redraw; the record still counts each request.
    bool redraw_pending = false;
    // Ids start at 1, so the initial `window_id` of 0 matches no backend made by open().
    std::uint64_t next_id = 1;
    std::uint64_t window_id = 0;
    bool open = false;
};

namespace {

// Runs no clock: it only keeps the shared state alive and counts its own destruction, which
// RecordingLayer::timer() compares with the timers started.
class Timer final : public layer::Timer {
public:
    explicit Timer(std::shared_ptr<RecordingLayer::Shared> shared) : shared_(std::move(shared)) {}
    ~Timer() override { ++shared_->record.timers_stopped; }

private:
    std::shared_ptr<RecordingLayer::Shared> shared_;
};

class Backend final : public layer::Backend {
public:
    Backend(std::shared_ptr<RecordingLayer::Shared> shared, std::uint64_t id) : shared_(std::move(shared)), id_(id) {}

    double scale() const override { return shared_->scale; }
    void request_redraw() override {
        if (!live()) return;
        ++shared_->record.redraw_requests;
        shared_->redraw_pending = true;
    }
    Status resize(double width, double height, double scale) override {
        if (!live()) return failure("the window is closed");
        // Recorded before the refusal check, so a refused resize shows up too, unlike a refused
        // timer.
        shared_->record.resizes.push_back({width, height, scale});
        if (shared_->layer != nullptr && shared_->layer->refuse_resize) return failure(*shared_->layer->refuse_resize);
        // Set before the handler is told, so a handler asking for scale() inside on_resize gets
        // the new value.
        shared_->scale = scale;
        if (shared_->handler) (void)shared_->handler->on_resize({width, height, scale});
        return base::result::ok();
    }
    void set_cursor(layer::CursorKind kind) override {
        if (live()) shared_->record.cursors.push_back(kind);
    }
    base::result::Result<std::unique_ptr<layer::Timer>> start_timer(std::uint64_t interval_ns) override {
        if (!live()) return failure("the window is closed");
        if (shared_->layer != nullptr && shared_->layer->refuse_timer) return failure(*shared_->layer->refuse_timer);
        shared_->record.timers_started.push_back(interval_ns);
        return std::unique_ptr<layer::Timer>(std::make_unique<Timer>(shared_));
    }
    base::result::Result<std::unique_ptr<present::Presenter>> make_presenter() override {
        // Needs the layer itself as well as an open window, because the presenter's log comes from
        // the layer.
        if (!live() || shared_->layer == nullptr) return failure("the window is closed");
        if (shared_->layer->refuse_presenter) return failure(*shared_->layer->refuse_presenter);
        return std::unique_ptr<present::Presenter>(std::make_unique<RecordingPresenter>(shared_->layer->presented()));
    }
    std::uint64_t native_id() const override { return id_; }
    layer::Services services() override {
        if (!live() || shared_->layer == nullptr || !shared_->layer->offer_services) return {};
        return shared_->layer->offer_services();
    }

private:
    // Requests after the window closed (through a ticker's copy) go nowhere.
    bool live() const { return shared_->open && shared_->window_id == id_; }

    std::shared_ptr<RecordingLayer::Shared> shared_;
    // Fixed at creation and compared in live(). After a second open the current id is 2, so a
    // backend kept from the first stays dead although a window is open.
    std::uint64_t id_;
};

class Window final : public layer::NativeWindow {
public:
    explicit Window(std::shared_ptr<RecordingLayer::Shared> shared) : shared_(std::move(shared)) {}
    ~Window() override {
        ++shared_->record.closes;
        // Cleared before the handler is destroyed, so requests made from its destructor find the
        // window closed.
        shared_->open = false;
        shared_->redraw_pending = false;
        // The handler goes after the window is marked closed, as a real layer drops it
        // once the native window is gone.
        std::unique_ptr<layer::Handler> handler = std::move(shared_->handler);
        handler.reset();
    }
    Status show() override {
        ++shared_->record.shows;
        return base::result::ok();
    }
    Status hide() override {
        ++shared_->record.hides;
        return base::result::ok();
    }
    void drain() override { ++shared_->record.drains; }
    void on_fd(int fd, std::uint32_t flags) override { shared_->record.ready_fds.emplace_back(fd, flags); }

private:
    std::shared_ptr<RecordingLayer::Shared> shared_;
};

}  // namespace

RecordingLayer::RecordingLayer() : shared_(std::make_shared<Shared>()) { shared_->layer = this; }

RecordingLayer::~RecordingLayer() { shared_->layer = nullptr; }

const LayerRecord& RecordingLayer::record() const { return shared_->record; }

layer::Handler* RecordingLayer::handler() const { return shared_->handler.get(); }

bool RecordingLayer::redraw_pending() const { return shared_->redraw_pending; }

base::result::Result<std::unique_ptr<layer::NativeWindow>> RecordingLayer::open(layer::ParentId,
                                                                                const layer::WindowSettings& settings,
                                                                                const layer::Builder& builder) {
    if (refuse_open) return failure(*refuse_open);
    // One window at a time: a new one replaces whatever the old one left behind.
    shared_->record.opened.push_back(settings);
    shared_->scale = settings.scale;
    shared_->window_id = shared_->next_id++;
    // Open before the builder runs, so requests it makes through the context are already live.
    shared_->open = true;
    shared_->redraw_pending = false;
    const layer::WindowContext context(std::make_shared<Backend>(shared_, shared_->window_id));
    if (before_build) before_build();
    base::result::Result<std::unique_ptr<layer::Handler>> built = failure("the builder did not run");
    if (builder_on_other_thread) {
        // The thread writes to locals by reference; joining before `built` is read keeps them
        // alive and avoids a race.
        std::thread other([&] { built = builder(context); });
        other.join();
    } else {
        built = builder(context);
    }
    if (!built) {
        // A failed build leaves its settings in the record but marks the window closed, which
        // deadens any copy of the context the builder kept.
        shared_->open = false;
        return failure(built.message());
    }
    shared_->handler = std::move(built).value();
    return std::unique_ptr<layer::NativeWindow>(std::make_unique<Window>(shared_));
}

// Without a handler this succeeds and does nothing. It leaves the pending flag alone; only serve()
// consumes that.
Status RecordingLayer::redraw() { return shared_->handler ? shared_->handler->on_redraw() : base::result::ok(); }

void RecordingLayer::damage() {
    if (shared_->handler) shared_->handler->on_damage();
}

Status RecordingLayer::resize_notice(const layer::WindowInfo& info) {
    if (!shared_->handler) return base::result::ok();
    shared_->scale = info.scale;
    return shared_->handler->on_resize(info);
}

layer::EventAnswer RecordingLayer::event(const layer::NativeEvent& event) {
    return shared_->handler ? shared_->handler->on_event(event) : layer::EventAnswer::Ignored;
}

void RecordingLayer::timer() {
    const auto& r = shared_->record;
    // Fires while more timers were started than stopped: 2 started and 1 stopped gives one call,
    // and 2 and 2 gives none. Several running timers still give a single call.
    if (shared_->handler && r.timers_started.size() > r.timers_stopped) shared_->handler->on_timer();
}

Status RecordingLayer::serve() {
    if (!shared_->redraw_pending) return base::result::ok();
    // Cleared first, so a redraw requested during on_redraw stays pending for the next serve;
    // clearing afterwards would lose it.
    shared_->redraw_pending = false;
    return redraw();
}

// Closes without destroying the Window object, which the caller may still hold. The close is not
// counted here but when that object is destroyed.
void RecordingLayer::close_window() {
    shared_->open = false;
    shared_->redraw_pending = false;
    std::unique_ptr<layer::Handler> handler = std::move(shared_->handler);
    handler.reset();
}

}  // namespace velloquine_host_native_testing
