// A tiny plug-in for the host's own tests, built on the project's CLAP glue.
//
// Output, sample by sample: left = gain × the sum of the held notes' velocities;
// right = the last MIDI controller value / 127 + the pitch bend (-1..1). Parameters:
// 0 "Gain" (0..1, default 0.5) and 5 "Trap" (a switch: while on, every block stops with
// a programming error). The state is the text "tiny 1\ngain=<value>\n"; loading it asks
// the host to rescan values and to flush. A 20 ms timer is registered at init.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/result.hpp"
#include "clap_glue/entry.hpp"
#include "clap_glue/events.hpp"
#include "clap_glue/factory.hpp"
#include "clap_glue/instance.hpp"

namespace {

namespace abi = clap_glue::abi;
namespace events = clap_glue::events;

// Ids are not list positions: params_info gives id 5 at index 1.
constexpr abi::Id GAIN = 0;
constexpr abi::Id TRAP = 5;

// Events change the sound only through apply, whether they arrive in process or in params_flush;
// beyond that, state_load sets gain_ and reset clears held_. process reads these fields afresh for
// each stretch of frames between events.
class Tiny {
public:
    // The constructing thread is remembered as the main thread, so the instance has to be built
    // there for the thread check in process to mean anything.
    explicit Tiny(clap_glue::host::HostRef& host) : host_(host), main_thread_(std::this_thread::get_id()) {}
    ~Tiny() {
        // timer_ keeps INVALID_ID unless registration stored an id, so there is nothing to give
        // back otherwise.
        if (timer_ != abi::INVALID_ID) host_.unregister_timer(timer_);
    }

    bool init() {
        host_.register_timer(20, timer_);
        return true;
    }
    bool activate(double, std::uint32_t, std::uint32_t) {
        // Makes process log its thread and transport once per activation, not once per block.
        first_block_ = true;
        return true;
    }
    void deactivate() {}
    bool start_processing() { return true; }
    void stop_processing() {}
    // Drops held notes only; gain, trap, controller and bend keep their values.
    void reset() { held_.fill(0.0); }

    abi::ProcessStatus process(const abi::Process& p) {
        if (first_block_) {
            first_block_ = false;
            if (std::this_thread::get_id() == main_thread_)
                host_.log(abi::LOG_WARNING, "process ran on the main thread");
            if (p.transport != nullptr) {
                char line[96];
                std::snprintf(line, sizeof line, "transport tempo=%g playing=%d", p.transport->tempo,
                              (p.transport->flags & abi::TRANSPORT_IS_PLAYING) != 0 ? 1 : 0);
                host_.log(abi::LOG_INFO, line);
            }
        }
        // Checked before the channel pointers are read; on this path the block's events are not
        // applied either.
        if (p.audio_outputs_count < 1 || p.audio_outputs[0].channel_count < 2) return abi::PROCESS_ERROR;
        float* left = p.audio_outputs[0].data32[0];
        float* right = p.audio_outputs[0].data32[1];
        // The first callback applies an event, the second fills the frames up to the next one.
        // With 64-frame blocks, a controller at sample 240 falls at offset 48 of the block
        // 192..255: frames 0..47 keep the old value and 48..63 get the new one.
        events::for_each_batch(
            events::InputEventList(p.in_events), p.frames_count, [&](const abi::EventHeader& e) { apply(e); },
            [&](std::uint32_t from, std::uint32_t to) {
                // Tested while rendering, not when the parameter arrives, so setting the trap
                // succeeds and the error comes from process. It goes on until a value below 0.5 is
                // sent.
                base::error::check(trap_ < 0.5, "trap parameter is set");
                double sum = 0.0;
                for (double v : held_) sum += v;
                // No event falls inside a stretch, so one value serves all its frames. The product
                // is rounded to float only here, which lets a test compute the same sample
                // exactly.
                const auto l = static_cast<float>(gain_ * sum);
                const auto r = static_cast<float>(cc_ + bend_);
                for (std::uint32_t i = from; i < to; ++i) {
                    left[i] = l;
                    right[i] = r;
                }
            });
        return abi::PROCESS_CONTINUE;
    }

    std::uint32_t params_count() { return 2; }
    bool params_info(std::uint32_t index, abi::ParamInfo& info) {
        if (index > 1) return false;
        // Clears the struct first, so fields not set below, such as the module path, are empty.
        info = abi::ParamInfo{};
        info.id = index == 0 ? GAIN : TRAP;
        info.flags = abi::PARAM_IS_AUTOMATABLE | (index == 1 ? abi::PARAM_IS_STEPPED : 0u);
        std::snprintf(info.name, sizeof info.name, "%s", index == 0 ? "Gain" : "Trap");
        info.min_value = 0;
        info.max_value = 1;
        info.default_value = index == 0 ? 0.5 : 0.0;
        return true;
    }
    bool params_value(abi::Id id, double& out) {
        if (id == GAIN)
            out = gain_;
        else if (id == TRAP)
            out = trap_;
        else
            return false;
        return true;
    }
    bool params_value_to_text(abi::Id id, double value, std::span<char> text) {
        if (id != GAIN && id != TRAP) return false;
        std::snprintf(text.data(), text.size(), "%.3f", value);
        return true;
    }
    bool params_text_to_value(abi::Id id, const char* text, double& out) {
        if (id != GAIN && id != TRAP) return false;
        // The whole text or nothing, as the host's own arguments are read.
        const char* const end = text + std::strlen(text);
        // from_chars ignores the locale and skips no leading blanks; ptr == end refuses trailing
        // text, so "0.5x" fails although 0.5 was parsed.
        const auto [ptr, ec] = std::from_chars(text, end, out);
        return ec == std::errc{} && ptr == end;
    }
    void params_flush(const events::InputEventList& in, const events::OutputEventList&) {
        for (std::uint32_t i = 0; i < in.size(); ++i) {
            // Goes through the same apply as process, so a value sent without audio running has
            // the same effect as one in a block.
            if (const auto* e = in.get(i)) apply(*e);
        }
    }

    base::result::Result<std::vector<std::uint8_t>> state_save() {
        char text[64];
        // 17 significant digits bring the same double back on loading; 0.25 still prints as
        // "0.25". The blob is the text without its terminating zero.
        const int n = std::snprintf(text, sizeof text, "tiny 1\ngain=%.17g\n", gain_);
        return std::vector<std::uint8_t>(text, text + n);
    }
    base::result::Status state_load(std::span<const std::uint8_t> blob) {
        // The copy supplies the terminating zero that sscanf needs and the blob lacks.
        const std::string text(blob.begin(), blob.end());
        double gain = 0;
        // Parsed into a local first, so a refused state leaves gain_ as it was. The finite test is
        // needed because %lf also accepts "nan" and "inf".
        if (std::sscanf(text.c_str(), "tiny 1\ngain=%lf", &gain) != 1 || !std::isfinite(gain)) {
            return base::result::failure("not a tiny state");
        }
        // Set before the host is told, so a host that reads the value back during the rescan call
        // sees the new one.
        gain_ = gain;
        host_.rescan(abi::PARAM_RESCAN_VALUES);
        host_.request_flush();
        return base::result::ok();
    }

    std::uint32_t note_ports_count(bool is_input) { return is_input ? 1 : 0; }
    bool note_port_info(std::uint32_t index, bool is_input, abi::NotePortInfo& info) {
        if (!is_input || index != 0) return false;
        info = abi::NotePortInfo{};
        info.id = 0;
        info.supported_dialects = abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI;
        info.preferred_dialect = abi::NOTE_DIALECT_CLAP;
        std::snprintf(info.name, sizeof info.name, "Notes");
        return true;
    }
    std::uint32_t audio_ports_count(bool is_input) { return is_input ? 0 : 1; }
    bool audio_port_info(std::uint32_t index, bool is_input, abi::AudioPortInfo& info) {
        if (is_input || index != 0) return false;
        info = abi::AudioPortInfo{};
        info.id = 0;
        std::snprintf(info.name, sizeof info.name, "Out");
        info.flags = abi::AUDIO_PORT_IS_MAIN;
        info.channel_count = 2;
        info.port_type = abi::PORT_STEREO;
        // There is no input port that this output could share a buffer with.
        info.in_place_pair = abi::INVALID_ID;
        return true;
    }
    std::uint32_t latency() { return 0; }
    void on_timer(abi::Id) {}

private:
    void apply(const abi::EventHeader& e) {
        if (const auto* n = events::as_note(&e)) {
            // The key indexes held_, so anything outside 0..127 is dropped, including the -1 that
            // CLAP uses as a wildcard.
            if (n->key < 0 || n->key > 127) return;
            // Note events other than a note-on release the key. A second note-on for a held key
            // replaces its velocity instead of adding to it.
            held_[static_cast<std::size_t>(n->key)] = e.type == abi::EVENT_NOTE_ON ? n->velocity : 0.0;
        } else if (const auto* v = events::as_param_value(&e)) {
            if (v->param_id == GAIN) gain_ = v->value;
            if (v->param_id == TRAP) trap_ = v->value;
        } else if (const auto* m = events::as_midi(&e)) {
            const std::uint8_t status = m->data[0] & 0xF0;
            // The mask above removed the channel, and the controller number in data[1] is not
            // looked at, so any controller on any channel sets this value.
            if (status == 0xB0) cc_ = m->data[2] / 127.0;
            // The two 7-bit halves form 0..16383 with 8192 as the centre: 64 and 0 give 0, while
            // 127 and 127 give 8191/8192, just short of 1.
            if (status == 0xE0) bend_ = ((m->data[2] << 7 | m->data[1]) - 8192) / 8192.0;
        }
    }

    clap_glue::host::HostRef& host_;
    std::thread::id main_thread_;
    abi::Id timer_ = abi::INVALID_ID;
    bool first_block_ = true;
    // Velocity by key number, 0 for a key that is not held, so process can sum the whole array.
    std::array<double, 128> held_{};
    double gain_ = 0.5;
    double trap_ = 0.0;
    double cc_ = 0.0;
    double bend_ = 0.0;
};

// The null entry ends the list; CLAP passes no count.
const char* const FEATURES[] = {"instrument", "stereo", nullptr};
const abi::PluginDescriptor DESCRIPTOR{
    abi::VERSION, "org.lumintrope.tests.tiny",      "Tiny",  "Lumintrope tests", "", "", "",
    "1.0.0",      "A plug-in for the host's tests", FEATURES};

// Pairs the one descriptor with the function that creates Tiny instances, and is what the entry
// holder below is built around.
struct Built {
    clap_glue::factory::SingleFactory factory_{&DESCRIPTOR, &clap_glue::instance::Instance<Tiny>::create};
    const abi::PluginFactory* factory() const { return factory_.factory(); }
};

clap_glue::entry::EntryHolder<Built>& holder() {
    // Built on the first call and shared by the three entry functions, which are plain function
    // pointers and cannot carry state of their own.
    static clap_glue::entry::EntryHolder<Built> h;
    return h;
}

bool entry_init(const char*) { return holder().init(); }
void entry_deinit() { holder().deinit(); }
const void* entry_get_factory(const char* id) { return holder().get_factory(id); }

}  // namespace

extern "C" {
// A const at namespace scope would otherwise have internal linkage. This declaration gives the
// symbol external linkage and default visibility, so a host can look it up even if the library
// hides its symbols by default.
__attribute__((visibility("default"))) extern const abi::PluginEntry clap_entry;
const abi::PluginEntry clap_entry{abi::VERSION, &entry_init, &entry_deinit, &entry_get_factory};
}
