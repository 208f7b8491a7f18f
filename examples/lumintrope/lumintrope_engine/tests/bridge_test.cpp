#include "lumintrope_engine/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "lumintrope_engine/fx.hpp"
#include "lumintrope_engine/params.hpp"
#include "lumintrope_engine/synth.hpp"

namespace {

using namespace lumintrope_engine::bridge;
using lumintrope_engine::synth::StackState;
using velloquine_bridge::note::NoteEvent;

constexpr float RATE = 48000.f;
// Parameter ids used below.
constexpr std::uint32_t WIDTH = 26;
constexpr std::uint32_t MODE = 27;
constexpr std::uint32_t LFO2_SYNC = 24;
constexpr std::uint32_t VOLUME = 61;
constexpr std::uint32_t LIMITER = 62;
constexpr std::uint32_t REVERB_ON = 56;
constexpr std::uint32_t OSC1_POINTS = 64 + 11;

LumintropeEngine engine_at(float rate = RATE) {
    auto made = LumintropeEngine::make(rate);
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
}

struct Stereo {
    std::vector<float> left, right;
    friend bool operator==(const Stereo&, const Stereo&) = default;
};

Stereo process(LumintropeEngine& e, std::size_t n) {
    Stereo out{std::vector<float>(n, 9.f), std::vector<float>(n, 9.f)};
    const std::span<float> channels[] = {out.left, out.right};
    e.process(channels);
    return out;
}

// Several calls' output, concatenated.
Stereo process_in(LumintropeEngine& e, std::initializer_list<std::size_t> sizes) {
    Stereo all;
    for (std::size_t n : sizes) {
        const Stereo part = process(e, n);
        all.left.insert(all.left.end(), part.left.begin(), part.left.end());
        all.right.insert(all.right.end(), part.right.begin(), part.right.end());
    }
    return all;
}

float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0.f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

void on(LumintropeEngine& e, std::uint8_t key, float velocity = 0.8f) { e.note(NoteEvent::note_on(0, key, velocity)); }
void off(LumintropeEngine& e, std::uint8_t key) { e.note(NoteEvent::note_off(0, key, 0.f)); }
void cc(LumintropeEngine& e, std::uint8_t controller, std::uint8_t value) {
    e.note(NoteEvent::raw_midi(0xB3, controller, value));
}

TEST(EngineFront, BuildsOnlyForSupportedSampleRates) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float rate;
        bool built;
    };
    const Case cases[] = {{0.f, false},       {-1.f, false},    {std::nanf(""), false}, {inf, false},
                          {-inf, false},      {50.f, false},    {999.f, false},         {1000.f, true},
                          {1234.5678f, true}, {768000.f, true}, {1536001.f, false}};
    for (const Case& c : cases) {
        auto made = LumintropeEngine::make(c.rate);
        ASSERT_EQ(made.ok(), c.built) << c.rate;
        if (!made.ok()) continue;
        // The lowest and an odd rate play through every effect without stopping.
        LumintropeEngine e = std::move(made).value();
        for (std::uint32_t id : {34u, 42u, 48u, 56u, 62u}) e.set_param(id, 1.f);  // every effect on
        on(e, 60);
        const Stereo out = process(e, 2048);
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float x) { return std::isfinite(x); }));
        EXPECT_GT(peak(out.left), 0.f) << c.rate;
    }
}

TEST(EngineFront, ParameterIndicesPastTheTableChangeNothing) {
    LumintropeEngine a = engine_at();
    LumintropeEngine b = engine_at();
    a.set_param(238, 1.f);
    a.set_param(4294967295u, 1.f);
    EXPECT_EQ(a.patch(), lumintrope_engine::params::init_patch());
    on(a, 60);
    on(b, 60);
    EXPECT_EQ(process(a, 1500), process(b, 1500));
}

TEST(EngineFront, ValueIsHeardFromTheNextCall) {
    LumintropeEngine a = engine_at();
    LumintropeEngine b = engine_at();
    on(a, 60);
    on(b, 60);
    process(a, 1024);
    process(b, 1024);
    a.set_param(WIDTH, 7.f);
    a.set_param(VOLUME, -60.f);
    EXPECT_EQ(a.synth().patch.lanes, 1u);  // not yet pushed
    const Stereo heard = process(a, 512);
    const Stereo before = process(b, 512);
    EXPECT_EQ(a.synth().patch.lanes, 8u);
    EXPECT_NE(heard.left, before.left);
    EXPECT_LT(peak(heard.left, 256), peak(before.left, 256) * 0.5f);  // the volume glides down
}

TEST(EngineFront, RendersInPiecesOf1024) {
    // 3000 samples in one call are the pieces 1024, 1024 and 952: the effects see the
    // same chunk boundaries as in three calls of those sizes.
    LumintropeEngine one = engine_at();
    LumintropeEngine three = engine_at();
    for (LumintropeEngine* e : {&one, &three}) {
        for (std::uint32_t id : {34u, 42u, 48u}) e->set_param(id, 1.f);
        e->set_param(40, 12.f);  // dynamics drive: its 2x path
        on(*e, 48);
        on(*e, 67);
    }
    EXPECT_EQ(process_in(one, {3000, 3000}), process_in(three, {1024, 1024, 952, 1024, 1024, 952}));
}

// A note as a host sends it: a note-on (velocity above 0) or a note-off (velocity 0)
// at a sample position.
struct Hit {
    std::size_t at;
    std::uint8_t key;
    float velocity;
};

struct Setting {
    std::uint32_t id;
    float value;
};

// The notes played through an engine set up as the plug-in and the renderer set it up
// (the values, then a reset), called as the renderer calls it: per block of at most
// `block` samples the transport, then the notes at their positions with the audio
// between them.
Stereo play_in_blocks(std::span<const Setting> settings, std::span<const Hit> hits, std::size_t total,
                      std::size_t block) {
    LumintropeEngine e = engine_at();
    for (const Setting& s : settings) e.set_param(s.id, s.value);
    e.reset();
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    std::size_t next = 0;
    for (std::size_t start = 0; start < total; start += block) {
        const std::size_t end = std::min(start + block, total);
        e.transport(TransportInfo{});
        for (std::size_t pos = start; pos < end;) {
            for (; next < hits.size() && hits[next].at <= pos; ++next) {
                const Hit& h = hits[next];
                e.note(h.velocity > 0.f ? NoteEvent::note_on(0, h.key, h.velocity)
                                        : NoteEvent::note_off(0, h.key, 0.f));
            }
            const std::size_t until = next < hits.size() ? std::min(hits[next].at, end) : end;
            const std::span<float> channels[] = {std::span<float>(out.left).subspan(pos, until - pos),
                                                 std::span<float>(out.right).subspan(pos, until - pos)};
            e.process(channels);
            pos = until;
        }
    }
    return out;
}

// The first sample at which the voices alone, before the effects, are exactly 0 in both
// channels: the synthesizer set up as the engine sets up its own and given the same
// notes at the same positions. `total` when there is none.
std::size_t first_silent_voice_sample(std::span<const Setting> settings, std::span<const Hit> hits, std::size_t total) {
    LumintropeEngine e = engine_at();
    for (const Setting& s : settings) e.set_param(s.id, s.value);
    lumintrope_engine::synth::Synth synth(lumintrope_engine::params::init_patch(), RATE);
    synth.set_patch(e.patch());
    synth.clear();
    std::vector<float> l(total), r(total);
    std::size_t pos = 0;
    for (const Hit& h : hits) {
        synth.render(std::span<float>(l).subspan(pos, h.at - pos), std::span<float>(r).subspan(pos, h.at - pos));
        pos = h.at;
        if (h.velocity > 0.f)
            synth.note_on(h.key, h.velocity);
        else
            synth.note_off(h.key);
    }
    synth.render(std::span<float>(l).subspan(pos), std::span<float>(r).subspan(pos));
    std::size_t i = 0;
    while (i < total && (l[i] != 0.f || r[i] != 0.f)) ++i;
    return i;
}

std::size_t first_difference(const Stereo& a, const Stereo& b) {
    std::size_t i = 0;
    while (i < a.left.size() && a.left[i] == b.left[i] && a.right[i] == b.right[i]) ++i;
    return i;
}

float largest_difference(const Stereo& a, const Stereo& b) {
    float d = 0.f;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        d = std::max({d, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return d;
}

TEST(EngineFront, CallSizesGiveTheSameOutputUntilTheVoicesFallSilent) {
    // The chain's idle tests look at whole calls (the high-pass drops a memory that has
    // fallen below 1e-7, the phaser skips a silent call and jumps its sweep), and they
    // pass only on a call of exact silence. So every way of calling gives the same
    // output up to the first silent sample of the voices; from there the tests act
    // where the calls begin, and the output, which the reverb's tail keeps from falling
    // silent, may differ slightly between any two block sizes, the default one included.
    struct Scenario {
        const char* what;
        std::vector<Setting> settings;
        std::vector<Hit> hits;
        std::size_t total;
        std::size_t sounding_until;  // the voices sound at least this long
        float most_after;            // the largest difference allowed from there
    };
    const Scenario scenarios[] = {
        {"default effects, three notes",
         {},
         {{0, 48, 0.8f}, {0, 60, 0.7f}, {24000, 67, 0.7f}, {72000, 48, 0.f}, {72000, 60, 0.f}, {96000, 67, 0.f}},
         115200,
         96000,
         1e-7f},
        {"phaser and dynamics on, a note after silence",
         {{34, 1.f}, {42, 1.f}},
         {{0, 60, 0.8f}, {4800, 60, 0.f}, {28800, 67, 0.8f}, {33600, 67, 0.f}},
         38400,
         4800,
         1e-5f},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        const std::size_t silent = first_silent_voice_sample(sc.settings, sc.hits, sc.total);
        ASSERT_GT(silent, sc.sounding_until);
        ASSERT_LT(silent, sc.total);
        const Stereo reference = play_in_blocks(sc.settings, sc.hits, sc.total, 256);
        for (const std::size_t block : {1u, 17u, 64u, 100u, 255u, 256u, 1000u}) {
            SCOPED_TRACE(block);
            const Stereo out = play_in_blocks(sc.settings, sc.hits, sc.total, block);
            EXPECT_GE(first_difference(out, reference), silent);
            EXPECT_LT(largest_difference(out, reference), sc.most_after);
        }
    }
}

TEST(EngineFront, ExtraChannelsAreZerosAndMonoGetsTheLeftSide) {
    LumintropeEngine stereo = engine_at();
    LumintropeEngine mono = engine_at();
    on(stereo, 60);
    on(mono, 60);
    std::vector<float> l(2500, 9.f), r(2500, 9.f), third(2500, 9.f), only(2500, 9.f);
    const std::span<float> three[] = {l, r, third};
    const std::span<float> one[] = {only};
    stereo.process(three);
    mono.process(one);
    EXPECT_TRUE(std::all_of(third.begin(), third.end(), [](float x) { return x == 0.f; }));
    EXPECT_EQ(only, l);
    EXPECT_GT(peak(l), 0.f);
}

float fade_gain(std::size_t p) {
    const float x = std::min(static_cast<float>(p) / 287.f, 1.f);
    return 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * x);
}

TEST(EngineFront, ReloadFadesOutOver288SamplesThenPlaysTheReloadedEngine) {
    LumintropeEngine a = engine_at();
    LumintropeEngine b = engine_at();
    EXPECT_EQ(a.fade_len(), 288u);
    for (LumintropeEngine* e : {&a, &b}) {
        on(*e, 60);
        process(*e, 1024);
    }
    a.begin_reload();
    EXPECT_EQ(a.reload_state(), ReloadState::Fading);
    a.begin_reload();  // a second request changes nothing
    const Stereo faded = process(a, 1024);
    const Stereo plain = process(b, 1024);
    EXPECT_EQ(fade_gain(0), 1.f);
    EXPECT_EQ(fade_gain(287), 0.f);
    for (std::size_t i = 0; i < 288; ++i) {
        ASSERT_EQ(faded.left[i], plain.left[i] * fade_gain(i)) << i;
        ASSERT_EQ(faded.right[i], plain.right[i] * fade_gain(i)) << i;
    }
    EXPECT_GT(peak(plain.left, 0, 100), 0.f);
    // After the fade: the reloaded engine, its voices and tails gone.
    EXPECT_EQ(peak(faded.left, 288), 0.f);
    EXPECT_EQ(peak(faded.right, 288), 0.f);
    EXPECT_EQ(a.reload_state(), ReloadState::Running);
    EXPECT_EQ(a.synth().sounding(), 0u);
}

TEST(EngineFront, SecondReloadDuringTheFadeIsIgnored) {
    LumintropeEngine a = engine_at();
    LumintropeEngine b = engine_at();
    for (LumintropeEngine* e : {&a, &b}) {
        on(*e, 60);
        process(*e, 700);
        e->begin_reload();
    }
    const Stereo first = process(a, 100);
    a.begin_reload();
    const Stereo rest = process(a, 900);
    const Stereo once = process(b, 1000);
    EXPECT_TRUE(std::equal(first.left.begin(), first.left.end(), once.left.begin()));
    EXPECT_TRUE(std::equal(rest.left.begin(), rest.left.end(), once.left.begin() + 100));
}

TEST(EngineFront, ReloadBeforeAnySoundHappensAtOnce) {
    LumintropeEngine a = engine_at();
    LumintropeEngine fresh = engine_at();
    a.set_param(WIDTH, 3.f);
    fresh.set_param(WIDTH, 3.f);
    a.begin_reload();
    EXPECT_EQ(a.reload_state(), ReloadState::Pending);
    on(a, 64);  // the reload comes first, then the note
    on(fresh, 64);
    EXPECT_EQ(a.reload_state(), ReloadState::Running);
    EXPECT_EQ(process(a, 2000), process(fresh, 2000));
}

TEST(EngineFront, NotesDuringTheFadeArePlayedAfterTheReload) {
    // Without this a key struck right after a preset load stays silent.
    LumintropeEngine a = engine_at();
    LumintropeEngine fresh = engine_at();
    on(a, 60);
    process(a, 1024);
    a.begin_reload();
    on(a, 64);
    on(a, 67);
    off(a, 64);
    a.note(NoteEvent::pitch_bend(0, 16383, 1.f));  // cleared by the reload
    EXPECT_EQ(a.synth().stack(0).key, 60);
    const Stereo out = process(a, 1024);
    const auto& s = a.synth();
    EXPECT_EQ(s.start_count, 2u);
    EXPECT_EQ(s.sounding(), 1u);  // 64 went up before it sounded: released and over
    EXPECT_EQ(s.stack(0).key, 64);
    EXPECT_EQ(s.stack(1).state, StackState::Held);
    EXPECT_EQ(s.stack(1).key, 67);
    EXPECT_EQ(s.bend, 0.f);
    // From the end of the fade on, exactly what a fresh engine plays for those notes.
    on(fresh, 64);
    on(fresh, 67);
    off(fresh, 64);
    const Stereo want = process(fresh, 1024 - 288);
    EXPECT_TRUE(std::equal(want.left.begin(), want.left.end(), out.left.begin() + 288));
    EXPECT_GT(peak(out.left, 288), 0.f);
}

TEST(EngineFront, FadeQueueKeeps64NotesAndResetEmptiesIt) {
    LumintropeEngine a = engine_at();
    on(a, 30);
    process(a, 64);
    a.begin_reload();
    for (int k = 0; k < 70; ++k) on(a, static_cast<std::uint8_t>(20 + k));
    process(a, 512);
    EXPECT_EQ(a.synth().start_count, 64u);  // the last six were dropped

    LumintropeEngine b = engine_at();
    on(b, 30);
    process(b, 64);
    b.begin_reload();
    on(b, 40);
    b.reset();
    process(b, 512);
    EXPECT_EQ(b.synth().start_count, 0u);
    EXPECT_EQ(b.synth().sounding(), 0u);
}

TEST(EngineFront, NotesControllersAndBendReachTheSynth) {
    struct Case {
        const char* what;
        std::vector<NoteEvent> events;
        std::uint32_t sounding;
        bool pedal;
        float wheel;
        float bend;
        float vel_gain;  // of stack 0; velocity amount 1 below
    };
    const std::vector<Case> cases = {
        {"velocity 0 plays at 1/127", {NoteEvent::note_on(0, 60, 0.f)}, 1, false, 0.f, 0.f, MIN_VELOCITY},
        {"velocity 3 plays at 1", {NoteEvent::note_on(0, 60, 3.f)}, 1, false, 0.f, 0.f, 1.f},
        {"NaN velocity plays at 1/127", {NoteEvent::note_on(0, 60, std::nanf(""))}, 1, false, 0.f, 0.f, MIN_VELOCITY},
        {"channel ignored", {NoteEvent::note_on(9, 60, 1.f), NoteEvent::note_off(3, 60, 1.f)}, 1, false, 0.f, 0.f, 1.f},
        {"sustain 64 presses", {NoteEvent::raw_midi(0xB0, 64, 64)}, 0, true, 0.f, 0.f, 1.f},
        {"sustain 63 releases",
         {NoteEvent::raw_midi(0xB0, 64, 127), NoteEvent::raw_midi(0xB5, 64, 63)},
         0,
         false,
         0.f,
         0.f,
         1.f},
        {"all notes off on any channel",
         {NoteEvent::note_on(0, 60, 1.f), NoteEvent::raw_midi(0xBF, 123, 0)},
         1,
         false,
         0.f,
         0.f,
         1.f},
        {"mod wheel", {NoteEvent::raw_midi(0xB0, 1, 127)}, 0, false, 1.f, 0.f, 1.f},
        {"mod wheel held to 1", {NoteEvent::raw_midi(0xB0, 1, 200)}, 0, false, 1.f, 0.f, 1.f},
        {"controller 7 ignored", {NoteEvent::raw_midi(0xB0, 7, 100)}, 0, false, 0.f, 0.f, 1.f},
        {"program change ignored", {NoteEvent::raw_midi(0xC0, 1, 127)}, 0, false, 0.f, 0.f, 1.f},
        {"bend +1 is two semitones", {NoteEvent::pitch_bend(0, 16383, 1.f)}, 0, false, 0.f, 2.f, 1.f},
        {"bend -5 is held to -2", {NoteEvent::pitch_bend(0, 0, -5.f)}, 0, false, 0.f, -2.f, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LumintropeEngine e = engine_at();
        e.set_param(5, 1.f);  // Velocity amount 1: the gain is the velocity
        for (const NoteEvent& ev : c.events) e.note(ev);
        const auto& s = e.synth();
        EXPECT_EQ(s.sounding(), c.sounding);
        EXPECT_EQ(s.pedal_down, c.pedal);
        EXPECT_EQ(s.wheel, c.wheel);
        EXPECT_EQ(s.bend, c.bend);
        if (c.sounding > 0) {
            EXPECT_FLOAT_EQ(s.stack(0).vel_gain, c.vel_gain);
        }
    }
    // "All notes off" releases: the stack is Released, not gone.
    LumintropeEngine e = engine_at();
    on(e, 60);
    cc(e, 123, 0);
    EXPECT_EQ(e.synth().stack(0).state, StackState::Released);
}

TEST(EngineFront, TransportStopReleasesAndStrangeTemposAreIgnored) {
    LumintropeEngine e = engine_at();
    e.set_param(LFO2_SYNC, 1.f);
    TransportInfo t;
    t.playing = true;
    e.transport(t);
    cc(e, 64, 127);
    on(e, 60);
    off(e, 60);  // kept by the pedal
    on(e, 62);
    process(e, 256);
    EXPECT_NE(e.synth().lfo2_state.phase, 0.f);
    t.playing = false;
    e.transport(t);
    EXPECT_EQ(e.synth().stack(0).state, StackState::Released);
    EXPECT_EQ(e.synth().stack(1).state, StackState::Released);
    EXPECT_FALSE(e.synth().pedal_down);
    t.playing = true;
    e.transport(t);  // a synced LFO 2 starts its cycle with the transport
    EXPECT_EQ(e.synth().lfo2_state.phase, 0.f);

    struct TempoCase {
        double tempo;
        float after;
    };
    const TempoCase tempos[] = {
        {0.0, 120.f},          {-90.0, 120.f}, {std::numeric_limits<double>::infinity(), 120.f},
        {std::nan(""), 120.f}, {1e300, 120.f}, {1e-300, 120.f},
        {97.5, 97.5f},         {0.0, 97.5f},   {140.0, 140.f},
    };
    for (const TempoCase& c : tempos) {
        t.tempo = c.tempo;
        e.transport(t);
        EXPECT_EQ(e.tempo(), c.after) << c.tempo;
        EXPECT_EQ(e.synth().tempo, c.after) << c.tempo;
    }
}

TEST(EngineFront, FramesComeAtMost60TimesASecondOfAudio) {
    LumintropeEngine e = engine_at();
    std::vector<int> emitted;
    int block = 0;
    auto count = [&](std::span<const float> f) {
        EXPECT_EQ(f.size(), FRAME_LEN);
        emitted.push_back(block);
    };
    for (block = 1; block <= 13; ++block) {
        process(e, 256);
        e.frame(FrameSink(count));
    }
    EXPECT_EQ(emitted, (std::vector<int>{1, 5, 9, 13}));
    // After a reset the first call emits, even before any audio.
    emitted.clear();
    process(e, 256);
    e.reset();
    e.frame(FrameSink(count));
    EXPECT_EQ(emitted.size(), 1u);
    // No channels: nothing rendered, nothing counted.
    e.process({});
    e.frame(FrameSink(count));
    EXPECT_EQ(emitted.size(), 1u);
}

std::vector<float> take_frame(LumintropeEngine& e) {
    std::vector<float> got;
    auto keep = [&](std::span<const float> f) { got.assign(f.begin(), f.end()); };
    e.frame(FrameSink(keep));
    return got;
}

TEST(EngineFront, FrameShowsTheDisplayStackAndItsCurves) {
    LumintropeEngine e = engine_at();
    e.set_param(OSC1_POINTS, 2.f);
    process(e, 64);
    std::vector<float> f = take_frame(e);
    ASSERT_EQ(f.size(), FRAME_LEN);
    EXPECT_EQ(f[0], 0.f);
    EXPECT_EQ(f[1], 0.f);
    const auto& patch = e.patch();
    for (std::size_t o = 0; o < 2; ++o) {
        const std::size_t b = 2 + 786 * o;
        EXPECT_EQ(f[b], patch.oscs[o].morph);  // base morph, no note
        EXPECT_EQ(f[b + 2], 0.f);              // the first start
        const std::size_t count = static_cast<std::size_t>(f[b + 1]);
        for (std::size_t k = count; k < 7; ++k) EXPECT_EQ(f[b + 2 + k], 1.f);  // unused starts
        EXPECT_EQ(f[b + 265], 0.f);
    }
    // Points 2 on oscillator 1: start, two inner points, end, four zeros.
    const auto& c = e.synth().patch.oscs[0];
    const float m = f[2];
    auto mixed = [&](std::size_t level) { return c.curve_a.levels[level] * (1.f - m) + c.curve_b.levels[level] * m; };
    EXPECT_EQ(f[780], mixed(0));
    EXPECT_EQ(f[781], mixed(1));
    EXPECT_EQ(f[782], mixed(2));
    EXPECT_EQ(f[783], c.closed ? mixed(0) : mixed(7));
    for (std::size_t i = 784; i < 788; ++i) EXPECT_EQ(f[i], 0.f);
    // The display lane itself at its first sample.
    EXPECT_EQ(f[11], e.synth().displays[0].lane.eval(0));

    // A wide note with a morph spread: flag, key and the spread curves.
    e.set_param(WIDTH, 3.f);
    e.set_param(64 + 6, 0.3f);  // oscillator 1 Morph Spread
    on(e, 72);
    process(e, 1024);
    f = take_frame(e);
    EXPECT_EQ(f[0], 1.f);
    EXPECT_EQ(f[1], 72.f);
    EXPECT_EQ(f[267], 1.f);
    EXPECT_EQ(f[1053], 0.f);  // no spread on oscillator 2
    const auto& pair = *e.synth().displays[0].spread_pair;
    EXPECT_EQ(f[268 + 100], pair.first.eval(100u << 24));
    EXPECT_EQ(f[524 + 100], pair.second.eval(100u << 24));

    // Released, the display stack still shows until it has gone idle.
    off(e, 72);
    process(e, 1024);
    f = take_frame(e);
    EXPECT_EQ(f[0], 1.f);
    EXPECT_EQ(f[1], 72.f);
    process(e, 48000);  // the 0.4 s release is over
    f = take_frame(e);
    EXPECT_EQ(f[0], 0.f);
    EXPECT_EQ(f[1], 0.f);
    EXPECT_EQ(f[267], 0.f);  // the unwalked patch curves again, without a spread pair
}

TEST(EngineFront, ValuesReportLimiterVoicesAndDisplay) {
    LumintropeEngine e = engine_at();
    e.set_param(VOLUME, 6.f);
    e.set_param(LIMITER, 1.f);
    e.set_param(REVERB_ON, 0.f);
    for (std::uint8_t k : {36, 43, 48, 52, 55, 60}) on(e, k, 1.f);
    process(e, 4096);
    std::vector<float> v(8, -99.f);
    std::size_t calls = 0;
    auto keep = [&](std::size_t i, float x) {
        ASSERT_EQ(i, calls++);
        v[i] = x;
    };
    e.values(ValuesSink(keep));
    EXPECT_EQ(calls, 8u);
    EXPECT_LT(v[LimiterReductionDb], 0.f);
    EXPECT_EQ(v[SoundingStacks], 6.f);
    EXPECT_GT(v[AmpEnvelope], 0.f);
    EXPECT_EQ(v[Osc1Morph], e.synth().displays[0].morph);
    calls = 0;
    e.values(ValuesSink(keep));
    EXPECT_EQ(v[LimiterReductionDb], 0.f);  // read again without audio between

    LumintropeEngine quiet = engine_at();
    process(quiet, 256);
    calls = 0;
    quiet.values(ValuesSink(keep));
    EXPECT_EQ(v[AmpEnvelope], 0.f);
    EXPECT_EQ(v[ModEnvelope], 0.f);
    EXPECT_EQ(v[Lfo1Lane0], 0.f);
    EXPECT_EQ(v[SoundingStacks], 0.f);
}

TEST(EngineFront, AudioThreadOperationsDoNotAllocate) {
    LumintropeEngine e = engine_at();
    std::vector<float> l(3000), r(3000), third(3000);
    const std::span<float> three[] = {l, r, third};
    const std::span<float> one[] = {l};
    auto frame = [](std::span<const float>) {};
    auto value = [](std::size_t, float) {};
    base_testing::AllocProbe probe;
    for (int round = 0; round < 2; ++round) {
        TransportInfo t;
        t.playing = true;
        t.tempo = 133.0;
        e.transport(t);
        for (std::uint32_t id = 0; id < 238; ++id)
            e.set_param(id, lumintrope_engine::params::PARAM_ROWS[id].default_value);
        e.set_param(WIDTH, 7.f);
        e.set_param(MODE, static_cast<float>(round));
        for (std::uint8_t k = 40; k < 60; ++k) on(e, k);
        e.process(three);
        e.begin_reload();
        on(e, 70);
        e.process(one);
        e.frame(FrameSink(frame));
        e.values(ValuesSink(value));
        e.reset();
    }
    EXPECT_EQ(probe.count(), 0u);
}

// Nothing on the audio path unwinds: the render calls promise it, and a long random run of
// everything the plug-in passes on (notes, controllers and bend of any bytes, every
// parameter anywhere in its range, odd tempos, block sizes and channel layouts, reloads)
// at the rates at the ends of the supported range never throws from the calls that may.
static_assert(noexcept(std::declval<LumintropeEngine&>().process(std::declval<velloquine_bridge::engine::Channels>())));
static_assert(noexcept(std::declval<lumintrope_engine::synth::Synth&>().render(std::declval<std::span<float>>(),
                                                                               std::declval<std::span<float>>())));
static_assert(noexcept(std::declval<lumintrope_engine::fx::Fx&>().process(std::declval<std::span<const float>>(),
                                                                          std::declval<std::span<const float>>(),
                                                                          std::declval<std::span<float>>(),
                                                                          std::declval<std::span<float>>())));
static_assert(noexcept(std::declval<tamrix_fx::chain::TailFx&>().process(std::declval<std::span<float>>(),
                                                                         std::declval<std::span<float>>(),
                                                                         std::declval<std::span<float>>(),
                                                                         std::declval<std::span<float>>())));

TEST(EngineFront, NoInputThePlugInAcceptsMakesTheAudioPathThrow) {
    using lumintrope_engine::params::Param;
    using lumintrope_engine::params::PARAM_COUNT;
    std::mt19937_64 rng(0x5eedf00d);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const auto unit = [&] { return std::uniform_real_distribution<float>(0.f, 1.f)(rng); };
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    constexpr std::size_t BLOCKS[] = {0, 1, 2, 7, 31, 64, 255, 1023, 1024, 1025, 2500};
    const double inf = std::numeric_limits<double>::infinity();
    const double TEMPOS[] = {120.0, 0.0, -5.0, 1e-9, 1.0, 999.0, 1e9, inf, std::nan("")};

    for (const float rate : {1000.f, 44100.f, 1536000.f}) {
        SCOPED_TRACE(rate);
        LumintropeEngine e = engine_at(rate);
        std::vector<float> a(2500), b(2500), c(2500);
        std::size_t throws = 0;
        const auto trap = [&](auto call) {
            try {
                call();
            } catch (...) {
                ++throws;
            }
        };
        for (std::size_t step = 0; step < 1500; ++step) {
            switch (below(8)) {
                case 0:
                case 1: trap([&] { e.note(NoteEvent::note_on(byte(), byte(), unit())); }); break;
                case 2: trap([&] { e.note(NoteEvent::note_off(byte(), byte(), unit())); }); break;
                case 3:
                    trap([&] {
                        const auto value = static_cast<std::uint16_t>(below(16384));
                        e.note(NoteEvent::pitch_bend(0, value, 2.f * unit() - 1.f));
                        e.note(NoteEvent::raw_midi(byte(), byte(), byte()));
                    });
                    break;
                case 4:
                case 5: {
                    // The shell clamps host values into the row's range; stepped rows may
                    // still get values between their steps.
                    const auto id = static_cast<std::uint32_t>(below(PARAM_COUNT + 2));
                    float value = unit();
                    if (const auto p = Param::at(id)) {
                        const auto& spec = p->spec();
                        const std::size_t end = below(4);
                        value = end == 0 ? spec.min : end == 1 ? spec.max : spec.min + (spec.max - spec.min) * unit();
                    }
                    trap([&] { e.set_param(id, value); });
                    break;
                }
                case 6: {
                    velloquine_bridge::engine::TransportInfo t;
                    t.tempo = TEMPOS[below(std::size(TEMPOS))];
                    t.playing = below(2) == 0;
                    trap([&] { e.transport(t); });
                    if (below(20) == 0) trap([&] { e.begin_reload(); });
                    break;
                }
                default: {
                    const std::size_t n = BLOCKS[below(std::size(BLOCKS))];
                    const std::span<float> channels[] = {std::span(a).first(n),
                                                         std::span(b).first(below(3) == 0 ? BLOCKS[below(11)] : n),
                                                         std::span(c).first(n)};
                    e.process(std::span(channels).first(below(4)));
                    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(a[i])) << "step " << step;
                }
            }
        }
        EXPECT_EQ(throws, 0u);
    }
}

}  // namespace
