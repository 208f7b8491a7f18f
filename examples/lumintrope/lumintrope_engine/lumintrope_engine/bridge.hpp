#pragma once
// The product's engine: the type the plug-in shell drives through the engine
// operations. It owns the patch, the synthesizer and the effects chain; it turns
// parameter values into the patch and pushes a changed patch on lazily (right before
// the next note or audio), renders the host's ranges in pieces of at most 1024
// samples, performs full reloads behind a 6 ms raised-cosine fade-out, maps notes, MIDI
// controllers and the transport onto the synthesizer, and publishes the display frame
// and the engine values.
//
// `make` runs on the main thread and is the only operation that allocates; everything
// else runs on the audio thread without allocating or locking.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "base/spare_memory.hpp"
#include "lumintrope_engine/fx.hpp"
#include "lumintrope_engine/synth.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/note.hpp"

namespace lumintrope_engine::bridge {

using velloquine_bridge::engine::Channels;
using velloquine_bridge::engine::FrameSink;
using velloquine_bridge::engine::NoteEvent;
using velloquine_bridge::engine::TransportInfo;
using velloquine_bridge::engine::ValuesSink;

// Longest piece rendered at once: the size of the render buffers.
inline constexpr std::size_t PIECE = 1024;
// The quietest note: every note on sounds, however soft the host sends it.
inline constexpr float MIN_VELOCITY = 0.007874016f;
inline constexpr float RELOAD_FADE_SECONDS = 0.006f;
// A frame is due once this share of a second of audio has passed (at most 60 a second).
inline constexpr float FRAME_INTERVAL = 0.0166666675f;
// Note ons and offs kept while a reload fades out, applied right after it.
inline constexpr std::size_t HELD_NOTE_CAPACITY = 64;

// Frame layout: the display stack's flag and key, then one block per oscillator.
inline constexpr std::size_t FRAME_LEN = 1574;
inline constexpr std::size_t FRAME_OSC_BLOCK = 786;
inline constexpr std::size_t FRAME_OSC_FIRST = 2;
inline constexpr std::size_t FRAME_CURVE_POINTS = 256;
// Positions within an oscillator block.
inline constexpr std::size_t BLOCK_MORPH = 0;
inline constexpr std::size_t BLOCK_COUNT = 1;
inline constexpr std::size_t BLOCK_STARTS = 2;
inline constexpr std::size_t BLOCK_CURVE = 9;
inline constexpr std::size_t BLOCK_SPREAD_FLAG = 265;
inline constexpr std::size_t BLOCK_SPREAD_LOW = 266;
inline constexpr std::size_t BLOCK_SPREAD_HIGH = 522;
inline constexpr std::size_t BLOCK_POINTS = 778;
static_assert(BLOCK_POINTS + synth::DISPLAY_POINTS == FRAME_OSC_BLOCK);
static_assert(FRAME_OSC_FIRST + synth::OSCS * FRAME_OSC_BLOCK == FRAME_LEN);

// Engine values, in index order.
enum EngineValue : std::size_t {
    LimiterReductionDb,
    SoundingStacks,
    AmpEnvelope,
    ModEnvelope,
    Lfo1Lane0,
    Lfo2,
    Osc1Morph,
    Osc2Morph,
    ENGINE_VALUE_COUNT
};

enum class ReloadState : std::uint8_t { Running = 0, Fading = 1, Pending = 2 };

class LumintropeEngine : public velloquine_bridge::engine::NoMeters {
public:
    // An engine at the initial patch for a sample rate; a rate outside what
    // `sample_rate_supported` allows is refused.
    static base::result::Result<LumintropeEngine> make(float sample_rate);

    LumintropeEngine(LumintropeEngine&&) noexcept = default;
    LumintropeEngine& operator=(LumintropeEngine&&) noexcept = default;
    LumintropeEngine(const LumintropeEngine&) = delete;
    LumintropeEngine& operator=(const LumintropeEngine&) = delete;
    ~LumintropeEngine();

    void note(NoteEvent event);
    // Parameter `index` takes `value` from the next note or process on; an index past the
    // table changes nothing.
    void set_param(std::uint32_t index, float value);
    void transport(const TransportInfo& info);
    // Fills every channel for its whole length: 0 and 1 are left and right (a single
    // channel gets the left side), any further channel is zeros.
    void process(Channels channels) noexcept;
    // Drops all sound at once: voices stop, effect tails clear, no fade.
    void reset();
    // A whole new set of values follows or has just been applied.
    void begin_reload();
    // Hands the sink the frame when one is due.
    void frame(FrameSink sink);
    // Hands the sink the eight engine values.
    void values(ValuesSink sink);

    // For tests and tools.
    const synth::Synth& synth() const { return *synth_; }
    const synth::Patch& patch() const { return patch_; }
    ReloadState reload_state() const { return reload_; }
    float tempo() const { return tempo_; }
    std::uint64_t fade_len() const { return fade_len_; }

private:
    explicit LumintropeEngine(float sample_rate);

    void apply_note(const NoteEvent& event);
    void refresh();
    void push_patch();
    void full_reload();
    void render_piece(std::span<float> left, std::span<float> right);
    void render_through(std::span<float> left, std::span<float> right);
    void write_frame();

    ReloadState reload_ = ReloadState::Running;
    std::uint64_t fade_left_ = 0;
    synth::Patch patch_;
    // In spare memory, as the effects' buffers are: an engine made again takes pages
    // already faulted in.
    base::spare_memory::Spare<synth::Synth> synth_;
    base::spare_memory::Spare<fx::Fx> fx_;
    base::spare_memory::Spare<std::array<std::array<float, PIECE>, 2>> scratch_;
    base::spare_memory::Spare<std::array<float, FRAME_LEN>> frame_buf_;
    base::spare_memory::Spare<std::array<float, PIECE>> mono_right_;
    // Notes that arrived during a reload fade, applied after the reload in order.
    std::unique_ptr<std::array<NoteEvent, HELD_NOTE_CAPACITY>> held_notes_;
    std::size_t held_count_ = 0;
    std::uint64_t fade_len_ = 0;
    std::uint64_t since_frame_ = std::numeric_limits<std::uint64_t>::max();
    float sample_rate_ = 0.f;
    float tempo_ = 120.f;
    bool dirty_ = false;
    bool rendered_ = false;
    bool playing_ = false;
};

static_assert(velloquine_bridge::engine::Engine<LumintropeEngine>);

}  // namespace lumintrope_engine::bridge
