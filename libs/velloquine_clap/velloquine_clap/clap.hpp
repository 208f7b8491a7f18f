#pragma once
// The plug-in instance, generic over the product. It has three parts:
//   Shared      read by both threads: the host-id map and the processing flag;
//   MainThread  the editor side: the editor's end of the bridge, the Link while the
//               plug-in is inactive, the editor window while one is open;
//   Processor   exists only while active: the engine and the Link, on the audio side.
// Activation builds the engine on the main thread (for a sample rate the engine's one
// rule accepts), gives it every parameter and resets it, then moves the Link (and with it the bridge's engine end) into the processor;
// deactivation moves the Link back. The engine end is always in exactly one place.
//
// `Clap<P>` is the implementation the instance wrapper (clap_glue::instance) drives; the
// wrapper rejects calls made in the wrong state, catches programming errors at every
// handler and declares exactly the extensions this type offers.

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <utility>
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
#include "velloquine_clap/link.hpp"
#include "velloquine_clap/params.hpp"
#include "velloquine_clap/ports.hpp"
#include "velloquine_clap/window.hpp"

namespace velloquine_clap::clap {

namespace abi = clap_glue::abi;

inline constexpr const char* INVALID_TABLE = "invalid parameter table (details on stderr)";
inline constexpr const char* ACTIVATED_TWICE = "activated twice";
inline constexpr const char* UNSUPPORTED_RATE = "sample rate not supported";

// What the shell asks of a product: its engine type, its definition record and its
// editor-state builder, which is handed the editor's end of the bridge. A product may
// also offer `preset_store()`; when it has none, or that gives none, the editor gets an
// in-memory store with an empty root folder.
template <typename P>
concept VelloquinePlugin =
    velloquine_bridge::engine::Engine<typename P::Engine> &&
    requires(std::unique_ptr<velloquine_bridge::link::EngineLink> link) {
        { P::definition() } -> std::same_as<const velloquine::plugin_ui::PluginUi&>;
        { P::editor_state(std::move(link)) } -> std::same_as<velloquine::editor::EditorState>;
    };

template <typename P>
concept HasPresetStore = requires {
    { P::preset_store() } -> std::same_as<std::unique_ptr<velloquine::presets::PresetStore>>;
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
        float zoom = 1.0f;
    };

    struct Processor {
        std::unique_ptr<Engine> engine;
        link::Link link;
        const Shared* shared = nullptr;
    };

    static constexpr std::size_t MAX_CHANNELS = 2;

    explicit Clap(clap_glue::host::HostRef& host) : host_(host) {}
    Clap(const Clap&) = delete;
    Clap& operator=(const Clap&) = delete;
    ~Clap() {
        if (processor_ != nullptr) deactivate();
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

    void reset() { active().engine->reset(); }

    // The editor's queued work, then the engine over the main output for the whole block.
    // Host events are not read here yet.
    abi::ProcessStatus process(const abi::Process& process) {
        Processor& p = active();
        p.link.ui_to_host(specs(), clap_glue::events::OutputEventList(process.out_events), *p.engine);
        if (process.audio_outputs == nullptr || process.audio_outputs_count == 0) return abi::PROCESS_CONTINUE;
        const abi::AudioBuffer& port = process.audio_outputs[0];
        if (port.data32 == nullptr) {
            clap_glue::instance::silence_outputs(process);
            return abi::PROCESS_CONTINUE;
        }
        std::array<std::span<float>, MAX_CHANNELS> channels{};
        std::size_t n = 0;
        for (std::uint32_t c = 0; c < port.channel_count && n < channels.size(); ++c) {
            if (port.data32[c] != nullptr) channels[n++] = std::span<float>(port.data32[c], process.frames_count);
        }
        p.engine->transport(velloquine_bridge::engine::TransportInfo{});
        p.engine->process(velloquine_bridge::engine::Channels(channels.data(), n));
        return abi::PROCESS_CONTINUE;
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
        main_ = std::make_unique<MainThread>(link::Link(std::move(bridge.engine)), *shared_,
                                             velloquine::editor::SharedState(std::move(state)));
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
