/*
 * Drives one plug-in instance: creation, queries, parameter flush, state and offline rendering.
 * The small structs at the top wrap C++ data in the C callback tables CLAP expects, each finding
 * itself again through ctx. render prepares buffers and events up front, then processes blocks on
 * a thread of its own while the calling thread keeps serving callbacks and timers. The two share
 * the result and counters without a lock, because the caller reads them only after the join.
 */
#include "lumintrope_host/session.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "base/numeric.hpp"
#include "clap_glue/events.hpp"

namespace lumintrope_host::session {

namespace abi = clap_glue::abi;
using base::result::failure;

namespace {

// A host input list over a slice of prepared event records.
struct EventSlice {
    const abi::EventHeader* const* first = nullptr;
    std::uint32_t count = 0;
    // The table points at the struct itself, so an EventSlice must stay where it was made; the
    // same holds for the other wrappers below that initialise a table with this.
    abi::InputEvents list{this, &size, &get};

    static std::uint32_t size(const abi::InputEvents* l) { return static_cast<const EventSlice*>(l->ctx)->count; }
    static const abi::EventHeader* get(const abi::InputEvents* l, std::uint32_t i) {
        const auto* self = static_cast<const EventSlice*>(l->ctx);
        return i < self->count ? self->first[i] : nullptr;
    }
};

// Output events are counted; the host keeps nothing of them.
struct OutputCounter {
    std::uint64_t count = 0;
    abi::OutputEvents list{this, &push};
    static bool push(const abi::OutputEvents* l, const abi::EventHeader* e) {
        if (e == nullptr) return false;
        ++static_cast<OutputCounter*>(l->ctx)->count;
        return true;
    }
};

// One event record big enough for every kind the host sends.
union EventRecord {
    // The members share one address, so a pointer to header is also a pointer to the whole event,
    // which the plug-in tells apart by the type and size in that header.
    abi::EventHeader header;
    abi::NoteEvent note;
    abi::ParamValueEvent param;
    abi::MidiEvent midi;
};

// Builds the record for one scheduled event. time is the offset within the block and not s.at, so
// the caller has to convert the position first.
EventRecord make_record(const Scheduled& s, std::uint32_t time) {
    EventRecord r{};
    switch (s.kind) {
        case Scheduled::Kind::Param: r.param = clap_glue::events::param_value_event(time, s.param_id, s.value); break;
        case Scheduled::Kind::Midi:
            r.midi.header = clap_glue::events::core_header(abi::EVENT_MIDI, sizeof(r.midi), time);
            r.midi.port_index = 0;
            std::memcpy(r.midi.data, s.midi, 3);
            break;
        case Scheduled::Kind::NoteOff:
        case Scheduled::Kind::NoteOn:
            r.note.header = clap_glue::events::core_header(
                s.kind == Scheduled::Kind::NoteOn ? abi::EVENT_NOTE_ON : abi::EVENT_NOTE_OFF, sizeof(r.note), time);
            r.note.note_id = s.note_id;
            r.note.port_index = 0;
            r.note.channel = 0;
            r.note.key = s.key;
            // For note events value holds the velocity, for note-offs as well as note-ons.
            r.note.velocity = s.value;
            break;
    }
    return r;
}

// A memory-backed output stream that takes everything.
struct VectorWriter {
    std::vector<std::uint8_t> bytes;
    abi::OStream stream{this, &write};
    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<VectorWriter*>(s->ctx);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + size);
        return static_cast<std::int64_t>(size);
    }
};

struct VectorReader {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t pos = 0;
    abi::IStream stream{this, &read};
    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<VectorReader*>(s->ctx);
        // pos never passes the end, so the subtraction cannot wrap. Once all bytes are taken n is
        // 0, which tells the plug-in that the stream has ended.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->bytes->size() - self->pos));
        if (n == 0) return 0;
        std::memcpy(buffer, self->bytes->data() + self->pos, n);
        self->pos += n;
        return static_cast<std::int64_t>(n);
    }
};

// A steady clock never runs backwards, so the elapsed times due_timers computes by unsigned
// subtraction do not wrap.
std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Describes the song position at the first sample of a block, assuming a constant tempo and 4/4
// time. At 48000 Hz and 120 BPM, frame 120000 is 2.5 seconds or beat 5, so bar_number is 1 and
// bar_start is beat 4. When not playing, the position stays at zero and only the tempo and time
// signature say anything.
abi::TransportEvent transport_at(const RenderSpec& spec, std::uint64_t frame) {
    abi::TransportEvent t{};
    t.header = clap_glue::events::core_header(abi::EVENT_TRANSPORT, sizeof(t), 0);
    t.flags = abi::TRANSPORT_HAS_TEMPO | abi::TRANSPORT_HAS_BEATS_TIMELINE | abi::TRANSPORT_HAS_SECONDS_TIMELINE |
              abi::TRANSPORT_HAS_TIME_SIGNATURE;
    if (spec.playing) t.flags |= abi::TRANSPORT_IS_PLAYING;
    const double seconds = spec.playing ? static_cast<double>(frame) / spec.rate : 0.0;
    const double beats = seconds * spec.tempo / 60.0;
    // Positions are fixed-point integers in CLAP, so seconds and beats are scaled by their factor
    // and rounded.
    t.song_pos_seconds = base::numeric::to_i64(std::round(seconds * static_cast<double>(abi::SECTIME_FACTOR)));
    t.song_pos_beats = base::numeric::to_i64(std::round(beats * static_cast<double>(abi::BEATTIME_FACTOR)));
    t.tempo = spec.tempo;
    t.tempo_inc = 0;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    const double bars = std::floor(beats / 4.0);
    t.bar_number = base::numeric::to_i32(bars);
    t.bar_start = base::numeric::to_i64(std::round(bars * 4.0 * static_cast<double>(abi::BEATTIME_FACTOR)));
    return t;
}

}  // namespace

// The instance keeps the pointer from host.raw() and runs code inside lib, so both have to outlive
// the Session.
base::result::Result<std::unique_ptr<Session>> Session::create(const library::PluginLibrary& lib, host::Host& host,
                                                               const std::string& plugin_id) {
    const abi::PluginFactory* factory = lib.plugin_factory();
    if (factory == nullptr || factory->create_plugin == nullptr)
        return failure("the library offers no plug-in factory");
    const abi::Plugin* plugin = factory->create_plugin(factory, host.raw(), plugin_id.c_str());
    if (plugin == nullptr) return failure("the factory made no instance of " + plugin_id);
    if (!plugin->init(plugin)) {
        // There is no Session yet to destroy the instance, so a refused init has to do it here.
        plugin->destroy(plugin);
        return failure("the instance of " + plugin_id + " refused init");
    }
    return std::unique_ptr<Session>(new Session(host, plugin));
}

Session::Session(host::Host& host, const abi::Plugin* plugin) : host_(host), plugin_(plugin) {}

Session::~Session() { plugin_->destroy(plugin_); }

// Asks only for the extensions in this list and keeps their order; others the plug-in may have do
// not appear.
std::vector<std::string> Session::extensions() const {
    std::vector<std::string> out;
    for (const char* id : {abi::EXT_PARAMS, abi::EXT_STATE, abi::EXT_NOTE_PORTS, abi::EXT_AUDIO_PORTS, abi::EXT_LATENCY,
                           abi::EXT_GUI, abi::EXT_TIMER_SUPPORT, abi::EXT_POSIX_FD_SUPPORT}) {
        if (plugin_->get_extension(plugin_, id) != nullptr) out.emplace_back(id);
    }
    return out;
}

std::vector<ParamRow> Session::params() const {
    std::vector<ParamRow> out;
    const auto* p = ext<abi::PluginParams>(abi::EXT_PARAMS);
    if (p == nullptr) return out;
    const std::uint32_t n = p->count(plugin_);
    for (std::uint32_t i = 0; i < n; ++i) {
        ParamRow row{};
        // An index whose info the plug-in declines is left out, so the result can be shorter than
        // count and a row's place need not equal its parameter index.
        if (p->get_info(plugin_, i, &row.info)) {
            // The arrays are filled by the plug-in; ending them here lets later code read them as
            // C strings even if the plug-in used the full length.
            row.info.name[abi::NAME_SIZE - 1] = '\0';
            row.info.module[abi::PATH_SIZE - 1] = '\0';
            out.push_back(row);
        }
    }
    return out;
}

// The result is empty both without the extension and with zero ports; render checks the extension
// itself to tell the two apart.
std::vector<AudioPort> Session::audio_ports(bool is_input) const {
    std::vector<AudioPort> out;
    const auto* p = ext<abi::PluginAudioPorts>(abi::EXT_AUDIO_PORTS);
    if (p == nullptr) return out;
    const std::uint32_t n = p->count(plugin_, is_input);
    for (std::uint32_t i = 0; i < n; ++i) {
        AudioPort port{};
        if (p->get(plugin_, i, is_input, &port.info)) {
            port.info.name[abi::NAME_SIZE - 1] = '\0';
            out.push_back(port);
        }
    }
    return out;
}

std::vector<abi::NotePortInfo> Session::note_ports(bool is_input) const {
    std::vector<abi::NotePortInfo> out;
    const auto* p = ext<abi::PluginNotePorts>(abi::EXT_NOTE_PORTS);
    if (p == nullptr) return out;
    const std::uint32_t n = p->count(plugin_, is_input);
    for (std::uint32_t i = 0; i < n; ++i) {
        abi::NotePortInfo info{};
        if (p->get(plugin_, i, is_input, &info)) {
            info.name[abi::NAME_SIZE - 1] = '\0';
            out.push_back(info);
        }
    }
    return out;
}

std::optional<std::uint32_t> Session::latency() const {
    const auto* p = ext<abi::PluginLatency>(abi::EXT_LATENCY);
    if (p == nullptr) return std::nullopt;
    return p->get(plugin_);
}

base::result::Status Session::flush_params(const std::vector<Scheduled>& values) {
    // Nothing to send counts as success, even for a plug-in without parameters.
    if (values.empty()) return base::result::ok();
    const auto* p = ext<abi::PluginParams>(abi::EXT_PARAMS);
    if (p == nullptr) return failure("the plug-in has no parameters");
    std::vector<EventRecord> records;
    for (const Scheduled& s : values) records.push_back(make_record(s, 0));
    std::vector<const abi::EventHeader*> headers;
    // The pointers are collected in a second pass, because records may move its elements while it
    // is still growing.
    for (const EventRecord& r : records) headers.push_back(&r.header);
    EventSlice in;
    in.first = headers.data();
    in.count = static_cast<std::uint32_t>(headers.size());
    OutputCounter out;
    p->flush(plugin_, &in.list, &out.list);
    return base::result::ok();
}

base::result::Result<std::vector<std::uint8_t>> Session::save_state() {
    const auto* s = ext<abi::PluginState>(abi::EXT_STATE);
    if (s == nullptr) return failure("the plug-in has no state extension");
    VectorWriter w;
    if (!s->save(plugin_, &w.stream)) return failure("the plug-in failed to save its state");
    // bytes is a member, not a local variable, so without the move the whole state would be
    // copied. On a failed save the partial bytes are dropped with the writer.
    return std::move(w.bytes);
}

base::result::Status Session::load_state(const std::vector<std::uint8_t>& blob) {
    const auto* s = ext<abi::PluginState>(abi::EXT_STATE);
    if (s == nullptr) return failure("the plug-in has no state extension");
    VectorReader r;
    // The reader only borrows blob, which is enough because it is used no longer than the load
    // call.
    r.bytes = &blob;
    if (!s->load(plugin_, &r.stream)) return failure("the plug-in refused the state");
    return base::result::ok();
}

// Must run on the plug-in's main thread, as CLAP demands for both calls. The request is taken
// before on_main_thread runs, so one made inside that call is served on the next round.
void Session::serve_main_thread(std::uint64_t now) {
    if (host_.take_callback_request()) plugin_->on_main_thread(plugin_);
    const auto* timer = ext<abi::PluginTimerSupport>(abi::EXT_TIMER_SUPPORT);
    if (timer == nullptr) return;
    for (abi::Id id : host_.due_timers(now)) timer->on_timer(plugin_, id);
}

// Call this from the main thread with a nonzero spec.block, which is both the divisor for event
// offsets and the step of the block loop. The sink is called on the audio thread. Failed blocks do
// not end the render: they are counted and delivered as silence.
base::result::Result<Rendered> Session::render(const RenderSpec& spec, const BlockSink& sink) {
    // Output ports: as the plug-in declares them, or one stereo port without the extension.
    std::vector<std::uint32_t> out_channels;
    if (ext<abi::PluginAudioPorts>(abi::EXT_AUDIO_PORTS) != nullptr) {
        for (const AudioPort& p : audio_ports(false)) out_channels.push_back(p.info.channel_count);
    } else {
        out_channels.push_back(2);
    }
    if (out_channels.empty() || out_channels[0] == 0) return failure("the plug-in has no audio output");
    std::vector<std::uint32_t> in_channels;
    for (const AudioPort& p : audio_ports(true)) in_channels.push_back(p.info.channel_count);

    // Buffers and pointer tables, all made before the audio thread starts.
    auto make_ports = [&](const std::vector<std::uint32_t>& counts, std::vector<std::vector<float>>& store,
                          std::vector<std::vector<float*>>& ptrs, std::vector<abi::AudioBuffer>& bufs) {
        for (std::uint32_t c : counts) {
            std::vector<float*> p;
            for (std::uint32_t i = 0; i < c; ++i) {
                // Growing store moves the inner vectors but not their heap buffers, so the sample
                // pointers gathered here stay valid.
                store.emplace_back(spec.block, 0.0f);
                p.push_back(store.back().data());
            }
            ptrs.push_back(std::move(p));
        }
        // A second pass, so each AudioBuffer points into a pointer table that has reached its
        // final place.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            bufs.push_back(abi::AudioBuffer{ptrs[i].data(), nullptr, counts[i], 0, 0});
        }
    };
    std::vector<std::vector<float>> out_store, in_store;
    out_store.reserve(64);
    in_store.reserve(64);
    std::vector<std::vector<float*>> out_ptrs, in_ptrs;
    std::vector<abi::AudioBuffer> outs, ins;
    make_ports(out_channels, out_store, out_ptrs, outs);
    make_ports(in_channels, in_store, in_ptrs, ins);

    // Events in time order (stable: the caller's order at equal positions and kinds).
    std::vector<Scheduled> events = spec.events;
    // At equal positions the numeric order of Scheduled::Kind decides, so reordering that enum
    // changes what the plug-in receives first.
    std::stable_sort(events.begin(), events.end(), [](const Scheduled& a, const Scheduled& b) {
        return a.at != b.at ? a.at < b.at : static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    std::vector<EventRecord> records;
    records.reserve(events.size());
    for (const Scheduled& s : events) {
        // Positions become offsets in their block: with blocks of 256, sample 300 is offset 44 of
        // the second block.
        records.push_back(make_record(s, static_cast<std::uint32_t>(s.at % spec.block)));
    }
    std::vector<const abi::EventHeader*> headers;
    for (const EventRecord& r : records) headers.push_back(&r.header);

    Rendered result;
    // The smallest block is given as 1 because the last one may be short. From here on the code
    // runs through to deactivate before it reports a result.
    if (!plugin_->activate(plugin_, spec.rate, 1, spec.block)) return failure("the plug-in refused activation");

    std::atomic<bool> done{false};
    std::uint64_t failed = 0;
    bool out_of_memory = false;
    OutputCounter out_counter;
    std::thread audio([&] {
        try {
            if (plugin_->start_processing(plugin_)) {
                std::size_t next_event = 0;
                EventSlice slice;
                for (std::uint64_t start = 0; start < spec.frames; start += spec.block) {
                    // With 1000 frames and blocks of 256, the last block starts at 768 and has 232
                    // frames. An event at sample 1000 or later falls in no block and is never
                    // sent.
                    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(spec.block, spec.frames - start));
                    std::size_t last = next_event;
                    while (last < events.size() && events[last].at < start + n) ++last;
                    // The sorted headers are cut into consecutive slices, so a block's events are
                    // passed on without copying or allocating on the audio thread.
                    slice.first = headers.data() + next_event;
                    slice.count = static_cast<std::uint32_t>(last - next_event);
                    next_event = last;

                    // Clearing first means a channel the plug-in leaves untouched is silent and
                    // does not repeat the previous block.
                    for (auto& ch : out_store) std::fill(ch.begin(), ch.end(), 0.0f);
                    const abi::TransportEvent transport = transport_at(spec, start);
                    abi::Process process{};
                    process.steady_time = static_cast<std::int64_t>(start);
                    process.frames_count = n;
                    process.transport = &transport;
                    process.audio_inputs = ins.empty() ? nullptr : ins.data();
                    process.audio_inputs_count = static_cast<std::uint32_t>(ins.size());
                    process.audio_outputs = outs.data();
                    process.audio_outputs_count = static_cast<std::uint32_t>(outs.size());
                    process.in_events = &slice.list;
                    process.out_events = &out_counter.list;
                    const std::int32_t status = plugin_->process(plugin_, &process);
                    if (status == abi::PROCESS_ERROR) {
                        ++failed;
                        // The plug-in may have written part of the block before failing, so it is
                        // cleared again; the sink still receives it and the timing of later blocks
                        // holds.
                        for (auto& ch : out_store) std::fill(ch.begin(), ch.end(), 0.0f);  // the block is silent
                    }
                    float* const* ch = out_ptrs[0].data();
                    // Only the first output port reaches the sink. A mono port feeds both sides,
                    // and channels after the second are ignored.
                    const float* right = out_channels[0] > 1 ? ch[1] : ch[0];
                    // Counted before the sink answers, so a block at which the sink stops the
                    // render is included.
                    result.frames += n;
                    if (!sink(std::span<const float>(ch[0], n), std::span<const float>(right, n))) {
                        result.stopped = true;
                        break;
                    }
                }
                plugin_->stop_processing(plugin_);
            } else {
                // A refused start counts as one failed block, with no frames rendered.
                failed = 1;
            }
        } catch (const std::bad_alloc&) {
            // The sink ran out of memory: the render ends here and says so, nothing aborts.
            out_of_memory = true;
            result.stopped = true;
            // The exception skipped the normal stop_processing, and the plug-in has to be stopped
            // before it is deactivated.
            plugin_->stop_processing(plugin_);
        }
        // Set on each of these paths, after a refused start or a caught exception too, since the
        // loop below waits for nothing else.
        done.store(true, std::memory_order_release);
    });
    // Plug-ins may ask for main-thread calls while they process, so this thread serves them about
    // once a millisecond instead of blocking in join.
    while (!done.load(std::memory_order_acquire)) {
        serve_main_thread(now_ms());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    plugin_->deactivate(plugin_);
    // A last round for requests made during the final block or by deactivate.
    serve_main_thread(now_ms());

    // Reported only now, so that the thread is joined and the plug-in deactivated on this path as
    // well.
    if (out_of_memory) return failure("out of memory");
    result.failed_blocks = failed;
    result.output_events = out_counter.count;
    return result;
}

}  // namespace lumintrope_host::session
