#pragma once
// One plug-in instance driven by this host: created from a library's factory, its
// extensions queried, parameters and state moved, and audio rendered on an audio thread
// of its own while the main thread serves timers and main-thread callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"

namespace lumintrope_host::session {

struct ParamRow {
    clap_glue::abi::ParamInfo info;
};

struct AudioPort {
    clap_glue::abi::AudioPortInfo info;
};

// An event the host sends at a sample position of the render.
struct Scheduled {
    enum class Kind { Param, Midi, NoteOff, NoteOn };  // the order at equal positions
    std::uint64_t at = 0;
    Kind kind = Kind::Param;
    clap_glue::abi::Id param_id = 0;
    double value = 0;  // parameter value or velocity
    std::int16_t key = 0;
    std::int32_t note_id = -1;
    std::uint8_t midi[3] = {0, 0, 0};
};

struct RenderSpec {
    double rate = 48000;
    std::uint32_t block = 256;
    std::uint64_t frames = 0;
    double tempo = 120;
    bool playing = false;
    std::vector<Scheduled> events;
};

// Takes the rendered audio block by block, in order, on the render's audio thread (a
// block the plug-in failed comes as silence); answering false stops the render.
using BlockSink = std::function<bool(std::span<const float> left, std::span<const float> right)>;

struct Rendered {
    std::uint64_t frames = 0;  // handed to the sink
    std::uint64_t failed_blocks = 0;
    std::uint64_t output_events = 0;
    bool stopped = false;  // the sink stopped the render
};

class Session {
public:
    // Creates the instance with the given plug-in id and inits it. When the factory gives
    // no instance, the result is a failure naming the id.
    static base::result::Result<std::unique_ptr<Session>> create(const library::PluginLibrary& lib, host::Host& host,
                                                                 const std::string& plugin_id);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const clap_glue::abi::Plugin* plugin() const { return plugin_; }

    // The known extension ids the instance answers.
    std::vector<std::string> extensions() const;
    std::vector<ParamRow> params() const;
    std::vector<AudioPort> audio_ports(bool is_input) const;
    std::vector<clap_glue::abi::NotePortInfo> note_ports(bool is_input) const;
    std::optional<std::uint32_t> latency() const;

    // Parameter values sent through the params extension's flush (no audio running).
    base::result::Status flush_params(const std::vector<Scheduled>& values);

    base::result::Result<std::vector<std::uint8_t>> save_state();
    base::result::Status load_state(const std::vector<std::uint8_t>& blob);

    // Activates, runs start/process.../stop on an audio thread, deactivates. The left
    // channel is the first output channel, the right one the second (or the first again).
    base::result::Result<Rendered> render(const RenderSpec& spec, const BlockSink& sink);

    // Runs due timers and a pending main-thread callback once.
    void serve_main_thread(std::uint64_t now_ms);

private:
    Session(host::Host& host, const clap_glue::abi::Plugin* plugin);
    template <typename Ext>
    const Ext* ext(const char* id) const {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    host::Host& host_;
    const clap_glue::abi::Plugin* plugin_;
};

}  // namespace lumintrope_host::session
