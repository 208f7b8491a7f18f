#pragma once
// The plug-in instance, generic over the product. It has three parts:
//   Shared      read by both threads: the host-id map and the processing flag;
//   MainThread  the editor side: the editor state, the Link while the plug-in is
//               inactive, the editor window while one is open, the editor's zoom and
//               the host timer while one is registered;
//   Processor   exists only while active: the engine and the Link, on the audio side.
// Activation builds the engine on the main thread (for a sample rate the engine's one
// rule accepts), gives it every parameter and resets it, then moves the Link (and with
// it the bridge's engine end) into the processor; deactivation moves the Link back. The
// engine end is always in exactly one place.
//
// The editor state is shared with an open window and used under its borrow guard: the
// timer, destroy and flush requests skip their work while it is in use (the next tick
// catches up); a state save needs it at least shared, a load needs it free, and both
// refuse with "editor state is busy" otherwise.
//
// `Clap<P>` is the implementation the instance wrapper (clap_glue::instance) drives; the
// wrapper rejects calls made in the wrong state, catches programming errors at every
// handler and declares exactly the extensions this type offers.

#include <array>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"
#include "clap_glue/host.hpp"
#include "clap_glue/instance.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/plugin_ui.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_clap/gui.hpp"
#include "velloquine_clap/link.hpp"
#include "velloquine_clap/param_view.hpp"
#include "velloquine_clap/params.hpp"
#include "velloquine_clap/ports.hpp"
#include "velloquine_clap/processor.hpp"
#include "velloquine_clap/state.hpp"
#include "velloquine_clap/window.hpp"
#include "velloquine_clap/x11.hpp"

namespace velloquine_clap::clap {

namespace abi = clap_glue::abi;

inline constexpr const char* INVALID_TABLE = "invalid parameter table (details on stderr)";
inline constexpr const char* ACTIVATED_TWICE = "activated twice";
inline constexpr const char* UNSUPPORTED_RATE = "sample rate not supported";
inline constexpr const char* INVALID_STATE = "invalid state (details on stderr)";
inline constexpr const char* NO_USABLE_HANDLE = "host window has no usable handle";
inline constexpr const char* NO_EDITOR_WINDOW = "could not open the editor window";
inline constexpr const char* NO_TICK_SOURCE = "the host offers neither timer-support nor posix-fd-support";
inline constexpr const char* TICK_SOURCES_REFUSED = "the host refused both the editor's timer and its file descriptors";
inline constexpr const char* UNSUPPORTED_GUI = "only an embedded x11 editor is offered";

// The host timer's period: the editor state keeps in step with the host at this rate.
inline constexpr std::uint32_t HOST_TIMER_MS = 16;

// What the shell asks of a product: its engine type, its definition record and its
// editor-state builder, which is handed the editor's end of the bridge. A product may
// also offer `preset_store()`; when it has none, or that gives none, the editor gets an
// in-memory store with an empty root folder.
template <typename P>
concept VelloquinePlugin = velloquine_bridge::engine::Engine<typename P::Engine> &&
    requires(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
    { P::definition() } -> std::same_as<const velloquine::plugin_ui::PluginUi&>;
    { P::editor_state(std::move(link)) } -> std::same_as<velloquine::editor::EditorState>;
};

template <typename P>
concept HasPresetStore = requires {
    { P::preset_store() } -> std::same_as<std::unique_ptr<velloquine::presets::PresetStore>>;
};

// A product may bring its own window layer (a test's recording one, say); without one the
// shell asks the platform's.
template <typename P>
concept HasWindowLayer = requires(const abi::Window& parent, const window::WindowOptions& options,
                                  velloquine::editor::SharedState editor,
                                  const velloquine_core::raster::RasterSpec* skin) {
    {
        P::open_window(parent, options, editor, skin)
        } -> std::same_as<base::result::Result<std::unique_ptr<window::EmbeddedWindow>>>;
};

// The product's preset store, or the in-memory one.
template <typename P>
std::unique_ptr<velloquine::presets::PresetStore> preset_store_of() {
    std::unique_ptr<velloquine::presets::PresetStore> store;
    if constexpr (HasPresetStore<P>) store = P::preset_store();
    if (store == nullptr) store = std::make_unique<velloquine::presets::MemoryStore>();
    return store;
}

template <VelloquinePlugin P>
class Clap {
public:
    using Engine = typename P::Engine;
    using ParamSpec = velloquine_model::param::ParamSpec;

    struct Shared {
        explicit Shared(params::ParamIds map) : ids(std::move(map)) {}
        params::ParamIds ids;
        // Written on the audio thread, read on the main thread only to decide whether to ask
        // the host for a flush: relaxed is enough.
        std::atomic<bool> processing{false};
    };

    // Members are destroyed from the last up: this part's share of the editor state goes
    // first, then an open window closes, then the Link.
    struct MainThread {
        MainThread(link::Link l, const Shared& s, velloquine::editor::SharedState state)
            : link(std::move(l)), shared(&s), editor(std::move(state)) {}

        std::optional<link::Link> link;  // absent while active: the processor holds it
        std::unique_ptr<window::EmbeddedWindow> window;
        const Shared* shared;
        velloquine::editor::SharedState editor;
        float zoom = 1.0f;           // a zoom step once set_size or a state load has set it
        double scale = 1.0;          // the host's display scale: host pixels per logical pixel
        bool scale_settled = false;  // set by the host, or read from the desktop once
        // The editor layout's logical size; the layout is fixed for the instance's life.
        gui::BaseSize base;
        std::optional<abi::Id> timer;  // the host timer, while one is registered
        std::string badge;             // the editor's corner badge, built at the first window
    };

    struct Processor {
        std::unique_ptr<Engine> engine;
        link::Link link;
        const Shared* shared = nullptr;
        notes::HeldNotes held{};
    };

    explicit Clap(clap_glue::host::HostRef& host) : host_(host) {}
    Clap(const Clap&) = delete;
    Clap& operator=(const Clap&) = delete;
    ~Clap() {
        if (processor_ != nullptr) deactivate();
        // A host that never called the gui's destroy must not keep ticking a gone instance.
        if (main_ != nullptr && main_->timer) host_.unregister_timer(*main_->timer);
    }

    // The instance's init: the shared part, then the main-thread part.
    bool init() {
        if (!new_shared()) return false;
        new_main_thread();
        return true;
    }

    bool activate(double sample_rate, std::uint32_t, std::uint32_t) {
        base::error::check(main_ != nullptr, "instance not initialised");
        if (!main_->link.has_value()) {
            host_.log(abi::LOG_WARNING, ACTIVATED_TWICE);
            return false;
        }
        // Checked on the host's f64 before it is narrowed, so no rate slips in by rounding.
        if (!velloquine_bridge::engine::sample_rate_supported(sample_rate)) {
            host_.log(abi::LOG_ERROR, UNSUPPORTED_RATE);
            return false;
        }
        // The engine is built and seeded while the Link stays on the main thread, so a
        // failure on the way leaves the instance exactly as it was.
        auto made = Engine::make(static_cast<float>(sample_rate));
        if (!made.ok()) {
            host_.log(abi::LOG_ERROR, made.message().c_str());
            return false;
        }
        auto engine = std::make_unique<Engine>(std::move(made.value()));
        const velloquine_bridge::side::EngineEnd& end = main_->link->end();
        const auto count = static_cast<std::uint32_t>(specs().size());
        for (std::uint32_t i = 0; i < count; ++i) engine->set_param(i, end.seed(i));
        engine->reset();
        processor_.reset(new Processor{std::move(engine), std::move(*main_->link), shared_.get()});
        main_->link.reset();
        return true;
    }

    void deactivate() {
        if (processor_ == nullptr) return;
        main_->link.reset();
        main_->link.emplace(std::move(processor_->link));
        processor_.reset();
    }

    bool start_processing() {
        active();
        shared_->processing.store(true, std::memory_order_relaxed);
        return true;
    }

    void stop_processing() {
        active();
        shared_->processing.store(false, std::memory_order_relaxed);
    }

    void reset() {
        Processor& p = active();
        p.engine->reset();
        p.held.clear();
    }

    // One audio block (see processor::process_block); a refused buffer fails the block
    // with its message in the host's log.
    abi::ProcessStatus process(const abi::Process& process) {
        Processor& p = active();
        const char* error = processor::process_block(p.link, *p.engine, p.held, specs(), host_value(), process);
        if (error != nullptr) {
            host_.log(abi::LOG_ERROR, error);
            return abi::PROCESS_ERROR;
        }
        return abi::PROCESS_CONTINUE;
    }

    // ---- saved state ----------------------------------------------------------------

    // The blob of every value, the UI pairs and the zoom. The editor state is pumped first
    // when nobody holds it, so the model has every value the host sent.
    base::result::Result<std::vector<std::uint8_t>> state_save() {
        MainThread& m = main();
        if (auto state = m.editor.try_borrow_mut()) (*state)->pump();
        const auto state = m.editor.try_borrow();
        if (!state) return base::result::failure(velloquine::editor::STATE_BUSY);
        const velloquine::editor::EditorState& s = **state;
        return state::encode(specs(), s.model.values, s.ui_state(), m.zoom);
    }

    // A blob that decodes is applied as a whole; anything refused leaves every value,
    // the UI state and the zoom as they were.
    base::result::Status state_load(std::span<const std::uint8_t> blob) {
        MainThread& m = main();
        auto decoded = state::decode(blob, shared_->ids);
        if (const auto* error = std::get_if<state::DecodeError>(&decoded)) {
            std::fprintf(stderr, "%s: %s\n", P::definition().plugin_id, error->message().c_str());
            return base::result::failure(INVALID_STATE);
        }
        state::DecodedState& loaded = std::get<state::DecodedState>(decoded);
        {
            auto state = m.editor.try_borrow_mut();
            if (!state) return base::result::failure(velloquine::editor::STATE_BUSY);
            velloquine::editor::EditorState& s = **state;
            s.pump();
            s.handle_host(velloquine_model::controller::HostUpdate::full(std::move(loaded.entries)));
            s.restore_ui_state(loaded.ui);
        }
        host_.rescan(abi::PARAM_RESCAN_VALUES);
        if (loaded.zoom && *loaded.zoom != m.zoom) {
            if (m.window == nullptr) {
                m.zoom = *loaded.zoom;
            } else {
                const gui::Size size = gui::size_at(m.base, *loaded.zoom, m.scale);
                if (host_.request_resize(size.width, size.height)) {
                    m.zoom = *loaded.zoom;
                    m.window->set_zoom(m.zoom);
                }
            }
        }
        request_flush_if_wanted();
        return base::result::ok();
    }

    // ---- editor embedding ---------------------------------------------------------------

    bool gui_is_api_supported(const char* api, bool is_floating) { return gui::is_api_supported(api, is_floating); }

    bool gui_preferred_api(const char*& api, bool& is_floating) {
        api = abi::WINDOW_API_X11;
        is_floating = false;
        return true;
    }

    // Only checks the API: the window is built by set_parent.
    bool gui_create(const char* api, bool is_floating) {
        if (gui::is_api_supported(api, is_floating)) {
            // Until the host says otherwise, the editor is as sharp as the desktop asks.
            MainThread& m = main();
            if (!m.scale_settled) {
                m.scale = x11::desktop_scale();
                m.scale_settled = true;
            }
            return true;
        }
        host_.log(abi::LOG_WARNING, UNSUPPORTED_GUI);
        return false;
    }

    // Sizes the host sees are in its pixels from then on; an open window redraws sharp.
    bool gui_set_scale(double scale) {
        if (!std::isfinite(scale) || !(scale > 0.0)) return false;
        MainThread& m = main();
        m.scale = scale;
        m.scale_settled = true;
        if (m.window != nullptr) m.window->set_scale(scale);
        return true;
    }

    bool gui_size(std::uint32_t& width, std::uint32_t& height) {
        const gui::Size size = gui::size_at(main().base, main().zoom, main().scale);
        width = size.width;
        height = size.height;
        return true;
    }

    bool gui_can_resize() { return true; }

    bool gui_resize_hints(abi::GuiResizeHints& hints) {
        hints = gui::resize_hints(main().base);
        return true;
    }

    bool gui_adjust_size(std::uint32_t& width, std::uint32_t& height) {
        const gui::Snapped snapped = gui::snap(width, height, main().base, main().scale);
        width = snapped.size.width;
        height = snapped.size.height;
        return true;
    }

    bool gui_set_size(std::uint32_t width, std::uint32_t height) {
        MainThread& m = main();
        m.zoom = gui::snap(width, height, m.base, m.scale).zoom;
        if (m.window != nullptr) m.window->set_zoom(m.zoom);
        return true;
    }

    // Opens the editor in the host's view (replacing one already open) and keeps the host
    // timer registered while a window may exist. The window runs on the host timer or on
    // its own fds, so a host that gives it neither gets none. A failure leaves the
    // previous window.
    bool gui_set_parent(const abi::Window& parent) {
        MainThread& m = main();
        if (parent.api == nullptr || std::strcmp(parent.api, abi::WINDOW_API_X11) != 0 || parent.x11 == 0) {
            host_.log(abi::LOG_ERROR, NO_USABLE_HANDLE);
            return false;
        }
        if (!host_.offers_timer_support() && !host_.offers_posix_fd_support()) {
            host_.log(abi::LOG_ERROR, NO_TICK_SOURCE);
            return false;
        }
        const auto& def = P::definition();
        window::WindowOptions options;
        options.title = def.name;
        options.width = m.base.width;
        options.height = m.base.height;
        options.zoom = m.zoom;
        options.native_prompt = true;
        options.scale = m.scale;
        std::shared_ptr<x11::HostFdWatch> fds;
        if (host_.offers_posix_fd_support()) fds = std::make_shared<x11::HostFdWatch>(host_);
        options.fds = fds;
        auto opened = open_window(parent, options, m.editor, def.faceplate);
        if (!opened.ok()) {
            std::fprintf(stderr, "%s: could not open the editor: %s\n", def.plugin_id, opened.message().c_str());
            host_.log(abi::LOG_ERROR, NO_EDITOR_WINDOW);
            return false;
        }
        std::unique_ptr<window::EmbeddedWindow> opened_window = std::move(opened.value());
        if (!m.timer) {
            abi::Id id = abi::INVALID_ID;
            if (host_.register_timer(HOST_TIMER_MS, id)) m.timer = id;
        }
        if (!m.timer && (fds == nullptr || fds->watched() == 0)) {
            opened_window.reset();  // unwatches whatever it watched
            host_.log(abi::LOG_ERROR, TICK_SOURCES_REFUSED);
            return false;
        }
        if (m.badge.empty()) m.badge = gui::build_badge(def.version);
        opened_window->set_badge(m.badge);
        m.window = std::move(opened_window);
        return true;
    }

    bool gui_set_transient(const abi::Window&) { return true; }
    void gui_suggest_title(const char*) {}

    bool gui_show() {
        if (main().window != nullptr) main().window->show();
        return true;
    }

    bool gui_hide() {
        if (main().window != nullptr) main().window->hide();
        return true;
    }

    void gui_destroy() {
        MainThread& m = main();
        if (m.timer) {
            host_.unregister_timer(*m.timer);
            m.timer.reset();
        }
        m.window.reset();
        request_flush_if_wanted();
    }

    // Every tick of the host timer (whichever id): the host's automation into the model,
    // the badge (an equal text changes nothing) and the editor's tick, and a flush
    // request for edits the host has not had.
    void on_timer(abi::Id) {
        MainThread& m = main();
        if (auto state = m.editor.try_borrow_mut()) (*state)->pump();
        if (m.window != nullptr) {
            m.window->set_badge(m.badge);
            m.window->tick();
        }
        request_flush_if_wanted();
    }

    // A file descriptor the open window watches through the host became ready.
    void on_fd(int fd, std::uint32_t flags) {
        MainThread& m = main();
        if (m.window != nullptr) m.window->on_fd(fd, flags);
    }

    // ---- params ---------------------------------------------------------------------

    std::uint32_t params_count() { return static_cast<std::uint32_t>(specs().size()); }

    bool params_info(std::uint32_t index, abi::ParamInfo& info) {
        if (index >= specs().size()) return false;
        param_view::fill_info(specs()[index], info);
        return true;
    }

    bool params_value(abi::Id id, double& out) {
        const auto index = param_index(id);
        if (!index) return false;
        const auto value = param_view::current_value(main_->editor, *index);
        if (!value) return false;
        out = *value;
        return true;
    }

    bool params_value_to_text(abi::Id id, double value, std::span<char> text) {
        const auto index = param_index(id);
        return index && param_view::value_to_text(specs()[*index], value, text);
    }

    bool params_text_to_value(abi::Id id, const char* text, double& out) {
        const auto index = param_index(id);
        if (!index) return false;
        const auto value = param_view::text_to_value(specs()[*index], text);
        if (!value) return false;
        out = *value;
        return true;
    }

    // Goes by where the Link is: in the processor while active (the audio form, with the
    // engine), on the main thread otherwise.
    void params_flush(const clap_glue::events::InputEventList& in, const clap_glue::events::OutputEventList& out) {
        if (processor_ != nullptr) {
            processor::flush_block(processor_->link, *processor_->engine, processor_->held, specs(), host_value(), in,
                                   out);
            return;
        }
        main_flush(in, out);
    }

    std::uint32_t note_ports_count(bool is_input) { return ports::note_ports_count(is_input); }
    bool note_port_info(std::uint32_t index, bool is_input, abi::NotePortInfo& info) {
        return ports::note_port_info(index, is_input, info);
    }
    std::uint32_t audio_ports_count(bool is_input) { return ports::audio_ports_count(is_input); }
    bool audio_port_info(std::uint32_t index, bool is_input, abi::AudioPortInfo& info) {
        return ports::audio_port_info(index, is_input, info);
    }
    std::uint32_t latency() { return ports::LATENCY_SAMPLES; }

    // The parts, for the extensions built on them and for tests.
    const Shared& shared() const { return *shared_; }
    MainThread& main_thread() { return *main_; }
    Processor* processor() { return processor_.get(); }

    static std::span<const ParamSpec> specs() { return P::definition().params; }

private:
    // A host event as (table position, clamped value) when it sets a known parameter.
    auto host_value() const {
        return [ids = &shared_->ids](const abi::EventHeader& e) { return params::param_value(e, *ids, specs()); };
    }

    // The table position of a host id; the interface's invalid id is reported to the host.
    std::optional<std::uint32_t> param_index(abi::Id id) {
        if (id == abi::INVALID_ID) {
            host_.log(abi::LOG_ERROR, param_view::INVALID_PARAM_ID);
            return std::nullopt;
        }
        return shared_->ids.index(id);
    }

    // The flush while inactive: the editor's queued values and gestures to the host, the
    // host's values to the editor side, then the editor state pumped when it is free.
    void main_flush(const clap_glue::events::InputEventList& in, const clap_glue::events::OutputEventList& out) {
        if (main_->link.has_value()) {
            link::Link& l = *main_->link;
            l.ui_to_host(specs(), out);
            const std::uint32_t n = in.size();
            for (std::uint32_t i = 0; i < n; ++i) {
                const abi::EventHeader* e = in.get(i);
                if (e == nullptr) continue;
                if (const auto v = host_value()(*e)) l.end().publish_host(v->index, v->value);
            }
        }
        param_view::pump_if_idle(main_->editor);
    }

    bool new_shared() {
        auto ids = params::ParamIds::make(specs());
        if (!ids.ok()) {
            std::fprintf(stderr, "%s: %s\n", P::definition().plugin_id, ids.message().c_str());
            host_.log(abi::LOG_ERROR, INVALID_TABLE);
            return false;
        }
        shared_ = std::make_unique<Shared>(std::move(ids.value()));
        return true;
    }

    void new_main_thread() {
        const auto& def = P::definition();
        std::vector<float> defaults;
        defaults.reserve(def.params.size());
        for (const ParamSpec& spec : def.params) defaults.push_back(spec.default_value);
        auto bridge = velloquine_bridge::link::bridge_with_frame(defaults, velloquine_bridge::native::RING_CAPACITY,
                                                                 def.engine_frame_size);
        velloquine::editor::EditorState state =
            P::editor_state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
        state.product = velloquine_model::preset::AppVersion{def.name, def.version};
        state.set_presets(preset_store_of<P>(), def.presets);
        const gui::BaseSize base{state.layout.size[0], state.layout.size[1]};
        main_ = std::make_unique<MainThread>(link::Link(std::move(bridge.engine)), *shared_,
                                             velloquine::editor::SharedState(std::move(state)));
        main_->base = base;
    }

    MainThread& main() {
        base::error::check(main_ != nullptr, "instance not initialised");
        return *main_;
    }

    // While processing, the audio side hands the editor's values to the host at every
    // block; otherwise the host is asked for a flush. A state in use is left alone: the
    // next tick catches up.
    void request_flush_if_wanted() {
        bool wanted = false;
        if (auto state = main().editor.try_borrow_mut()) wanted = (*state)->take_host_flush_wanted();
        if (wanted && !shared_->processing.load(std::memory_order_relaxed)) host_.request_flush();
    }

    static base::result::Result<std::unique_ptr<window::EmbeddedWindow>> open_window(
        const abi::Window& parent, const window::WindowOptions& options, velloquine::editor::SharedState editor,
        const velloquine_core::raster::RasterSpec* skin) {
        if constexpr (HasWindowLayer<P>) {
            return P::open_window(parent, options, std::move(editor), skin);
        } else {
            return window::open_embedded(parent, options, std::move(editor), skin);
        }
    }

    // The processor; calls that need one fail without it.
    Processor& active() {
        base::error::check(processor_ != nullptr, "not active");
        return *processor_;
    }

    clap_glue::host::HostRef& host_;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<MainThread> main_;
    std::unique_ptr<Processor> processor_;
};

}  // namespace velloquine_clap::clap
