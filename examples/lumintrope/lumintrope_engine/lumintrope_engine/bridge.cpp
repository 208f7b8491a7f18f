/*
 * Drives a synthesizer and its effects from a host's calls: notes, parameters and transport change
 * state, process renders it in pieces of at most PIECE samples, and frame and values report it to
 * sinks. A parameter edit only marks the patch dirty, and refresh passes it on at the next note or
 * process call. A reload fades the old sound out if there is one, then becomes Pending until
 * full_reload clears voices and effects and plays the notes held meanwhile. The methods share this
 * state and take no lock, so calls on one engine must not overlap.
 */
#include "lumintrope_engine/bridge.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope_engine::bridge {

namespace {

using base::spare_memory::Spare;
using velloquine_bridge::note::NoteKind;

constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint8_t CONTROL_CHANGE = 0xB;
constexpr std::uint8_t CC_MOD_WHEEL = 1;
constexpr std::uint8_t CC_SUSTAIN = 64;
constexpr std::uint8_t CC_ALL_NOTES_OFF = 123;
constexpr std::uint8_t PEDAL_DOWN_FROM = 64;
constexpr float BEND_SEMITONES = 2.f;
// Below this an f64 tempo narrows to 0 in f32.
constexpr double SMALLEST_TEMPO = 7.00649232162408535e-46;  // 2^-150
constexpr double PHASE_UNIT = 1.0 / 4294967296.0;           // 2^-32
// 256 steps of 2^24 add up to 2^32, exactly one turn of the 32-bit phase.
constexpr std::uint32_t FRAME_PHASE_STEP = 1u << 24;

// since_frame_ may already hold NEVER; plain addition would wrap it to a small count and hold back
// a frame that is due.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > NEVER - b ? NEVER : a + b; }

// 256 samples of one cycle of a compiled lane, mean not removed.
void write_curve(const curve::LaneParams& lane, std::span<float> out) {
    lane.eval_run(0, FRAME_PHASE_STEP, out.first(FRAME_CURVE_POINTS));
}

}  // namespace

// The rate is tested here because a constructor has no result through which to report failure.
base::result::Result<LumintropeEngine> LumintropeEngine::make(float sample_rate) {
    if (!velloquine_bridge::engine::sample_rate_supported(sample_rate))
        return base::result::failure("sample rate outside 1000 to 1536000 Hz");
    return LumintropeEngine(sample_rate);
}

// The synth is built from patch_, so patch_ has to be declared before synth_: members are
// initialised in declaration order.
LumintropeEngine::LumintropeEngine(float sample_rate)
    : patch_(params::init_patch()),
      synth_(Spare<synth::Synth>::make_with([&] { return synth::Synth(patch_, sample_rate); })),
      fx_(Spare<fx::Fx>::make_with([&] { return fx::Fx(sample_rate); })),
      scratch_(Spare<std::array<std::array<float, PIECE>, 2>>::make_with(
          [] { return std::array<std::array<float, PIECE>, 2>{}; })),
      frame_buf_(Spare<std::array<float, FRAME_LEN>>::make_with([] { return std::array<float, FRAME_LEN>{}; })),
      mono_right_(Spare<std::array<float, PIECE>>::make_with([] { return std::array<float, PIECE>{}; })),
      held_notes_(std::make_unique<std::array<NoteEvent, HELD_NOTE_CAPACITY>>()),
      fade_len_(base::numeric::to_u64(base::numeric::round(RELOAD_FADE_SECONDS * sample_rate))),
      sample_rate_(sample_rate) {
    fx_->tail.set_params(patch_.fx, false);
    fx_->limiter = patch_.fx.limiter;
    // Starts at the patch's volume instead of gliding to it.
    fx_->tail.snap_volume();
}

LumintropeEngine::~LumintropeEngine() = default;

// Pending edits are applied first, so a note sounds with the parameters set before it. Bend and
// controller events are not held back during a fade.
void LumintropeEngine::note(NoteEvent event) {
    refresh();
    // A note during the fade would reach the voices the reload is about to wipe: it
    // waits and is played right after the reload instead.
    const bool is_note = event.kind == NoteKind::NoteOn || event.kind == NoteKind::NoteOff;
    if (reload_ == ReloadState::Fading && is_note) {
        // The buffer is allocated once and does not grow; notes past its capacity are dropped.
        if (held_count_ < HELD_NOTE_CAPACITY) (*held_notes_)[held_count_++] = event;
        return;
    }
    apply_note(event);
}

void LumintropeEngine::apply_note(const NoteEvent& event) {
    synth::Synth& s = *synth_;
    switch (event.kind) {
        case NoteKind::NoteOn: {
            // A velocity of 0 is raised to MIN_VELOCITY and still starts a note; it is not treated
            // as a note off.
            const float v = base::numeric::min(base::numeric::max(event.velocity, MIN_VELOCITY), 1.f);
            s.note_on(event.key, v);
            return;
        }
        case NoteKind::NoteOff: s.note_off(event.key); return;
        case NoteKind::PitchBend: s.bend = std::clamp(event.bend, -1.f, 1.f) * BEND_SEMITONES; return;
        case NoteKind::RawMidi:
            // The low four bits hold the channel and are ignored, so 0xB0 and 0xB5 are handled
            // alike.
            if ((event.status >> 4) != CONTROL_CHANGE) return;
            switch (event.data1) {
                case CC_ALL_NOTES_OFF: s.release_all(); return;
                case CC_SUSTAIN: s.pedal(event.data2 >= PEDAL_DOWN_FROM); return;
                case CC_MOD_WHEEL: s.wheel = std::min(static_cast<float>(event.data2) / 127.f, 1.f); return;
                default: return;
            }
    }
}

// An unknown index is ignored. Several edits before the next refresh cost a single set_patch.
void LumintropeEngine::set_param(std::uint32_t index, float value) {
    const auto param = params::Param::at(index);
    if (!param) return;
    patch_.set(*param, value);
    dirty_ = true;
}

void LumintropeEngine::transport(const TransportInfo& info) {
    // Both tests compare the old playing_ with the new one, so they must come before it is
    // overwritten.
    if (playing_ && !info.playing) synth_->release_all();
    if (!playing_ && info.playing && patch_.lfo2.sync) synth_->lfo2_state.phase = 0.f;
    playing_ = info.playing;
    const auto t = static_cast<float>(info.tempo);
    // A zero, negative or NaN tempo fails the first test and leaves the last good tempo in force.
    if (info.tempo > SMALLEST_TEMPO && std::isfinite(t) && t != tempo_) {
        tempo_ = t;
        synth_->tempo = t;
        fx_->tail.set_tempo(t, patch_.fx);
    }
}

void LumintropeEngine::process(Channels channels) noexcept {
    refresh();
    if (channels.empty()) return;
    const std::span<float> first = channels[0];
    // With one channel the left side is the output, and the right is rendered into a spare buffer
    // and discarded.
    if (channels.size() == 1) {
        const std::span<float> right(*mono_right_);
        for (std::size_t pos = 0; pos < first.size(); pos += PIECE) {
            const std::size_t n = std::min(PIECE, first.size() - pos);
            render_piece(first.subspan(pos, n), right.first(n));
        }
    } else {
        const std::span<float> left = channels[0];
        const std::span<float> right = channels[1];
        const std::size_t len = std::min(left.size(), right.size());
        for (std::size_t pos = 0; pos < len; pos += PIECE) {
            const std::size_t n = std::min(PIECE, len - pos);
            render_piece(left.subspan(pos, n), right.subspan(pos, n));
        }
        // Every given channel is filled for its whole length.
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(len), left.end(), 0.f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(len), right.end(), 0.f);
        for (std::size_t c = 2; c < channels.size(); ++c) std::fill(channels[c].begin(), channels[c].end(), 0.f);
    }
    if (!first.empty()) rendered_ = true;
    since_frame_ = saturating_add(since_frame_, first.size());
}

// Held notes are dropped first, or full_reload would play them. With rendered_ false the next
// reload skips its fade, and NEVER makes the next frame due at once.
void LumintropeEngine::reset() {
    held_count_ = 0;
    full_reload();
    rendered_ = false;
    since_frame_ = NEVER;
}

// A reload already under way is left alone, so repeated calls do not restart the fade. With
// nothing rendered yet there is no sound to fade, and the state goes straight to Pending.
void LumintropeEngine::begin_reload() {
    if (reload_ != ReloadState::Running) return;
    reload_ = fade_len_ > 0 && rendered_ ? ReloadState::Fading : ReloadState::Pending;
    fade_left_ = fade_len_;
}

// Does nothing while fading: the old sound ends with its old settings, and full_reload picks up
// the edits.
void LumintropeEngine::refresh() {
    if (reload_ == ReloadState::Pending) {
        full_reload();
    } else if (reload_ == ReloadState::Running && dirty_) {
        dirty_ = false;
        synth_->set_patch(patch_);
        push_patch();
    }
}

// The effect parameters, the limiter switch and the delay's tempo from the patch (the
// volume glides to its new gain).
void LumintropeEngine::push_patch() {
    fx_->tail.set_params(patch_.fx, false);
    fx_->limiter = patch_.fx.limiter;
    fx_->tail.set_tempo(tempo_, patch_.fx);
}

void LumintropeEngine::full_reload() {
    reload_ = ReloadState::Running;
    dirty_ = false;
    synth_->set_patch(patch_);
    synth_->clear();
    fx_->tail.reset();
    fx_->tail.set_params(patch_.fx, false);
    fx_->limiter = patch_.fx.limiter;
    fx_->tail.snap_volume();  // no glide follows a reload
    fx_->tail.set_tempo(tempo_, patch_.fx);
    // Notes struck while the fade ran belong to the reloaded sound.
    const std::size_t n = held_count_;
    // Notes are replayed last, after clear, which would otherwise wipe them, and through
    // apply_note, which cannot hold them again.
    held_count_ = 0;
    for (std::size_t i = 0; i < n; ++i) apply_note((*held_notes_)[i]);
}

// Both spans must have the same length, at most PIECE, the size of the scratch buffers. These are
// zeroed so that nothing of the previous piece remains.
void LumintropeEngine::render_through(std::span<float> left, std::span<float> right) {
    const std::size_t n = left.size();
    const std::span<float> sl = std::span<float>((*scratch_)[0]).first(n);
    const std::span<float> sr = std::span<float>((*scratch_)[1]).first(n);
    std::fill(sl.begin(), sl.end(), 0.f);
    std::fill(sr.begin(), sr.end(), 0.f);
    synth_->render(sl, sr);
    fx_->process(sl, sr, left, right);
}

// Loops because a fade can end inside a piece: with 10 samples left and 64 to fill, the first 10
// are faded, the reload runs, and the other 54 carry the new sound.
void LumintropeEngine::render_piece(std::span<float> left, std::span<float> right) {
    LUMINTROPE_ASSERT(left.size() == right.size() && left.size() <= PIECE, "render piece out of range");
    const std::size_t n = left.size();
    std::size_t done = 0;
    while (done < n) {
        if (reload_ == ReloadState::Pending) full_reload();
        if (reload_ != ReloadState::Fading) {
            render_through(left.subspan(done), right.subspan(done));
            return;
        }
        const std::size_t rest = n - done;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(rest, fade_left_));
        const std::span<float> l = left.subspan(done, k);
        const std::span<float> r = right.subspan(done, k);
        render_through(l, r);
        // Half a cosine from 1 down to 0 over the fade.
        const auto span_len = static_cast<float>(std::max<std::uint64_t>(fade_len_ - 1, 1));
        // Samples already faded, so the curve continues across pieces. A fade of 5 has gains of
        // about 1, 0.85, 0.5, 0.15 and 0.
        const std::uint64_t p0 = fade_len_ - fade_left_;
        for (std::size_t i = 0; i < k; ++i) {
            const float x = std::min(static_cast<float>(p0 + i) / span_len, 1.f);
            const float g = 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * x);
            l[i] *= g;
            r[i] *= g;
        }
        // Needs fade_left_ from before the subtraction; if the piece ends exactly with the fade,
        // the reload waits for the next call.
        reload_ = rest < fade_left_ ? ReloadState::Fading : ReloadState::Pending;
        fade_left_ -= k;
        done += k;
    }
}

// Time is counted in rendered samples, so no frames follow while nothing is processed. The sink
// gets a view of a buffer that the next frame overwrites.
void LumintropeEngine::frame(FrameSink sink) {
    if (static_cast<float>(since_frame_) < sample_rate_ * FRAME_INTERVAL) return;
    since_frame_ = 0;
    write_frame();
    sink(std::span<const float>(*frame_buf_));
}

void LumintropeEngine::write_frame() {
    std::array<float, FRAME_LEN>& f = *frame_buf_;
    const synth::Synth& s = *synth_;
    const bool shown = s.display && s.stack(*s.display).state != synth::StackState::Idle;
    f[0] = shown ? 1.f : 0.f;
    // Key 0 is also a possible key, so f[0] decides whether this one counts.
    f[1] = shown ? static_cast<float>(s.stack(*s.display).key) : 0.f;
    for (std::size_t o = 0; o < synth::OSCS; ++o) {
        const synth::OscDisplay& d = s.displays[o];
        const std::span<float> block =
            std::span<float>(f).subspan(FRAME_OSC_FIRST + o * FRAME_OSC_BLOCK, FRAME_OSC_BLOCK);
        block[BLOCK_MORPH] = d.morph;
        block[BLOCK_COUNT] = static_cast<float>(d.lane.count);
        // Turns 32-bit phases into fractions of a cycle: 2^31 becomes 0.5.
        for (std::size_t k = 0; k < curve::MAX_SEGMENTS; ++k)
            block[BLOCK_STARTS + k] = static_cast<float>(static_cast<double>(d.lane.starts[k]) * PHASE_UNIT);
        write_curve(d.lane, block.subspan(BLOCK_CURVE, FRAME_CURVE_POINTS));
        // Without a pair the two spread curves are not written, so the flag must be read before
        // them.
        block[BLOCK_SPREAD_FLAG] = d.spread_pair ? 1.f : 0.f;
        if (d.spread_pair) {
            write_curve(d.spread_pair->first, block.subspan(BLOCK_SPREAD_LOW, FRAME_CURVE_POINTS));
            write_curve(d.spread_pair->second, block.subspan(BLOCK_SPREAD_HIGH, FRAME_CURVE_POINTS));
        }
        std::copy(d.points.begin(), d.points.end(), block.begin() + BLOCK_POINTS);
    }
}

void LumintropeEngine::values(ValuesSink sink) {
    const synth::Synth& s = *synth_;
    // Stays null when no stack is displayed or it is idle; the envelopes and first LFO then report
    // 0, while the second LFO and the morphs are sent regardless.
    const synth::Stack* shown = nullptr;
    if (s.display && s.stack(*s.display).state != synth::StackState::Idle) shown = &s.stack(*s.display);
    sink(LimiterReductionDb, fx_->tail.limiter.take_hold_db());
    sink(SoundingStacks, static_cast<float>(s.sounding()));
    sink(AmpEnvelope, shown ? shown->amp.level : 0.f);
    sink(ModEnvelope, shown ? shown->mod_env.level : 0.f);
    sink(Lfo1Lane0, shown ? shown->lfo1_values[0] : 0.f);
    sink(Lfo2, s.lfo2_value);
    sink(Osc1Morph, s.displays[0].morph);
    sink(Osc2Morph, s.displays[1].morph);
}

}  // namespace lumintrope_engine::bridge
