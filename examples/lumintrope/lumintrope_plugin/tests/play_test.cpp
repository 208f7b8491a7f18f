// The instrument played the way a host plays it: an instance from the library's factory,
// the headless host's host record and event lists, and every process call on an audio
// thread of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base_testing/alloc_probe.hpp"
#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/event_list.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_plugin/entry.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine_clap/processor.hpp"

namespace lumintrope_plugin {
namespace {

namespace abi = clap_glue::abi;
using lumintrope_host::event_list::EventList;
using plugin::LumintropePlugin;

// Runs f on a thread of its own, as a host runs process, and waits for it.
template <typename F>
void on_audio_thread(F&& f) {
    // The join lets callers capture locals by reference and read the results afterwards without a
    // lock.
    std::thread audio(std::forward<F>(f));
    audio.join();
}

// One instance of the instrument with the host's record, created and initialised.
struct Player {
    // The host record is a member, so it outlives the instance: the destructor's body destroys the
    // plug-in before the members go.
    lumintrope_host::host::Host host;
    const abi::Plugin* plugin = nullptr;
    const abi::PluginParams* params = nullptr;

    Player() {
        // This uses the entry linked into the test program, not the module file, which lets the
        // tests reach the library's own types beside the instance.
        EXPECT_TRUE(entry::init(""));
        const auto* factory = static_cast<const abi::PluginFactory*>(entry::get_factory(abi::PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, host.raw(), LumintropePlugin::PLUGIN_ID);
        EXPECT_NE(plugin, nullptr);
        EXPECT_TRUE(plugin->init(plugin));
        params = static_cast<const abi::PluginParams*>(plugin->get_extension(plugin, abi::EXT_PARAMS));
        EXPECT_NE(params, nullptr);
    }
    ~Player() {
        // The instance goes before the entry reference that its factory came from.
        plugin->destroy(plugin);
        entry::deinit();
    }
    // A copy would destroy the same instance a second time and release an entry reference it never
    // took.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The smallest block is given as 1, so render can send a short last block as well as the full
    // ones.
    bool activate(double rate, std::uint32_t max_block = 16384) { return plugin->activate(plugin, rate, 1, max_block); }

    bool logged(const std::string& message) const {
        for (const auto& line : host.records().logs) {
            if (line.message.find(message) != std::string::npos) return true;
        }
        return false;
    }

    // An empty result means that the plug-in refused the id, which a plain 0 could not tell from a
    // real value of 0.
    std::optional<double> value(abi::Id id) const {
        double v = 0;
        if (!params->get_value(plugin, id, &v)) return std::nullopt;
        return v;
    }
    std::string text(abi::Id id, double value) const {
        char buf[256];
        if (!params->value_to_text(plugin, id, value, buf, sizeof buf)) return "(refused)";
        return buf;
    }
    std::optional<double> parse(abi::Id id, const char* text) const {
        double v = 0;
        if (!params->text_to_value(plugin, id, text, &v)) return std::nullopt;
        return v;
    }
};

// A stereo 32-bit block of `frames` samples with its events.
struct Block {
    std::vector<float> left, right;
    std::array<float*, 2> channels{};
    abi::AudioBuffer out{};
    EventList events;
    abi::Process process{};

    // The records point into this object: process to out, out to channels, channels to the two
    // sample vectors. A Block therefore has to stay where it was built, which is why render keeps
    // each one behind a unique_ptr. No output event list is given, so out_events stays null. The
    // fill value lets a test see whether the plug-in overwrites what was in the buffers.
    explicit Block(std::uint32_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill) {
        channels = {left.data(), right.data()};
        out = abi::AudioBuffer{channels.data(), nullptr, 2, 0, 0};
        process.frames_count = frames;
        process.audio_outputs = &out;
        process.audio_outputs_count = 1;
        process.in_events = events.raw();
    }
};

// A note or MIDI message at an absolute sample position.
struct Played {
    std::uint64_t at;
    enum class Kind { On, Off, Choke, Midi, Param } kind;
    std::int16_t key = 60;
    double value = 0.8;  // velocity or parameter value
    std::int16_t port = 0, channel = 0;
    // In CLAP a note id of -1 means that none is given, so by default a note is known by its port,
    // channel and key.
    std::int32_t note_id = -1;
    std::array<std::uint8_t, 3> midi{};
    abi::Id id = 0;
};

Played on(std::uint64_t at, std::int16_t key, double velocity = 0.8) { return {at, Played::Kind::On, key, velocity}; }
Played off(std::uint64_t at, std::int16_t key) { return {at, Played::Kind::Off, key, 0.0}; }
Played midi(std::uint64_t at, std::uint16_t port, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
    Played p{at, Played::Kind::Midi};
    p.port = static_cast<std::int16_t>(port);
    p.midi = {s, d1, d2};
    return p;
}

// The blocks' samples joined end to end. The failed count holds the process calls that answered
// something other than PROCESS_CONTINUE.
struct Take {
    std::vector<float> left, right;
    std::uint64_t failed = 0;
};

// Activates at `rate`, plays `frames` samples in blocks of `block` on an audio thread
// with the events at their positions, and deactivates.
Take render(Player& p, double rate, std::uint32_t block, std::uint64_t frames, const std::vector<Played>& played) {
    Take take;
    // A refused activation is recorded as a test failure and gives an empty take.
    if (!p.activate(rate, block)) {
        ADD_FAILURE() << "activation refused at " << rate;
        return take;
    }
    std::vector<std::unique_ptr<Block>> blocks;
    // The last block takes what is left: 12000 frames in blocks of 2027 make five full blocks,
    // 10135 frames, and one of 1865.
    for (std::uint64_t start = 0; start < frames; start += block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frames - start));
        auto b = std::make_unique<Block>(n);
        for (const Played& e : played) {
            // Each event lands in the one block that covers its position, and its time becomes an
            // offset into it. With blocks of 2027, an event at 4100 falls into the block that
            // starts at 4054, at offset 46. Events are added in the order of the list, so the
            // callers write them in time order, as CLAP requires.
            if (e.at < start || e.at >= start + n) continue;
            const auto t = static_cast<std::uint32_t>(e.at - start);
            const auto note = [&](std::uint16_t type) {
                // Inside this lambda n is the event and hides the frame count of the same name, so
                // sizeof n is the size of the event record.
                abi::NoteEvent n{};
                n.header = clap_glue::events::core_header(type, sizeof n, t);
                n.note_id = e.note_id;
                n.port_index = e.port;
                n.channel = e.channel;
                n.key = e.key;
                n.velocity = e.value;
                b->events.add(n);
            };
            switch (e.kind) {
                case Played::Kind::On: note(abi::EVENT_NOTE_ON); break;
                case Played::Kind::Off: note(abi::EVENT_NOTE_OFF); break;
                case Played::Kind::Choke: note(abi::EVENT_NOTE_CHOKE); break;
                case Played::Kind::Midi:
                    b->events.midi(t, static_cast<std::uint16_t>(e.port), e.midi[0], e.midi[1], e.midi[2]);
                    break;
                case Played::Kind::Param: b->events.param(t, e.id, e.value); break;
            }
        }
        blocks.push_back(std::move(b));
    }
    // The blocks and their events are complete before the thread starts, so nothing but the
    // plug-in's calls runs on it. If start_processing refuses, the buffers keep their zeros and
    // the take comes out silent.
    on_audio_thread([&] {
        if (!p.plugin->start_processing(p.plugin)) return;
        for (auto& b : blocks) {
            if (p.plugin->process(p.plugin, &b->process) != abi::PROCESS_CONTINUE) ++take.failed;
        }
        p.plugin->stop_processing(p.plugin);
    });
    // Deactivation belongs to the main thread and comes after stop_processing; the join inside
    // on_audio_thread guarantees that order.
    p.plugin->deactivate(p.plugin);
    for (const auto& b : blocks) {
        take.left.insert(take.left.end(), b->left.begin(), b->left.end());
        take.right.insert(take.right.end(), b->right.begin(), b->right.end());
    }
    return take;
}

// Silence means exact zeros. A tail of one tiny sample already counts as sound.
bool silent(const Take& t) {
    for (std::size_t i = 0; i < t.left.size(); ++i) {
        if (t.left[i] != 0.0f || t.right[i] != 0.0f) return false;
    }
    return true;
}

// The sizes are compared first, which keeps memcmp within both buffers. Comparing bytes is
// stricter than comparing floats: 0.0 and -0.0 count as different here.
bool same_bits(const Take& a, const Take& b) {
    return a.left.size() == b.left.size() && a.right.size() == b.right.size() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

TEST(PlayTest, ANoteSoundsFromTheNextControlGridBoundary) {
    Player p;
    // The note arrives at sample 100 and the next boundary is 128, so samples 0 to 127 have to be
    // exactly zero on both sides.
    const Take t = render(p, 48000, 256, 256, {on(100, 60)});
    ASSERT_EQ(t.failed, 0u);
    for (std::size_t i = 0; i < 128; ++i) {
        ASSERT_EQ(t.left[i], 0.0f) << i;
        ASSERT_EQ(t.right[i], 0.0f) << i;
    }
    // The note's first sample is the grid boundary itself.
    EXPECT_NE(t.left[128], 0.0f);
    EXPECT_NE(t.right[128], 0.0f);
}

TEST(PlayTest, FreshInstancesFedAlikeRenderAlikeBitForBit) {
    const std::vector<Played> phrase{on(0, 48), on(37, 64, 0.5), off(3000, 48), on(4100, 67, 1.0), off(9000, 64)};
    // The sizes are the smallest possible block, one that divides the 12000 frames and one that
    // does not. Takes are compared within one block size and not across sizes.
    for (std::uint32_t block : {1u, 100u, 2027u}) {
        Player a, b;
        const Take ta = render(a, 44100, block, 12000, phrase);
        const Take tb = render(b, 44100, block, 12000, phrase);
        // Without this check two silent takes would pass as equal.
        EXPECT_FALSE(silent(ta));
        EXPECT_TRUE(same_bits(ta, tb)) << "block " << block;
    }
}

TEST(PlayTest, NotesThatNameNoSingleNoteStaySilentAndTheWildcardPortPlays) {
    // Channel -1 and port -1 are wildcards in CLAP. The cases below expect a note-on with the
    // channel wildcard to be ignored, while the port wildcard plays.
    Played wild_channel = on(0, 60);
    wild_channel.channel = -1;
    Played second_port = on(0, 60);
    second_port.port = 1;
    Played wild_port = on(0, 60);
    wild_port.port = -1;
    const struct {
        const char* name;
        Played note;
        bool sounds;
    } cases[] = {
        {"channel -1", wild_channel, false}, {"key 128", on(0, 128), false},
        {"note port 1", second_port, false}, {"MIDI on port 1", midi(0, 1, 0x90, 60, 100), false},
        {"port -1", wild_port, true},        {"MIDI on port 0", midi(0, 0, 0x90, 60, 100), true},
    };
    for (const auto& c : cases) {
        // A new instance for each case, so that a note sounding in one cannot be heard in the
        // next.
        Player p;
        const Take t = render(p, 48000, 256, 2048, {c.note});
        EXPECT_EQ(!silent(t), c.sounds) << c.name;
    }
}

// The largest magnitude of both channels from `from` to the end.
float peak_from(const Take& t, std::size_t from) {
    // Starting at 0 makes the answer 0 when `from` lies at or past the end of the take.
    float peak = 0.0f;
    for (std::size_t i = from; i < t.left.size(); ++i) {
        peak = std::max({peak, std::fabs(t.left[i]), std::fabs(t.right[i])});
    }
    return peak;
}

TEST(PlayTest, WildcardNoteOffsAndChokesEndTheNotesTheyMatch) {
    // A note on channel 1 with note id 7, ended 0.1 s in by each form a host uses; each must
    // release it exactly as a note-off naming its channel and key does.
    Played held = on(0, 60);
    held.channel = 1;
    held.note_id = 7;
    // Builds the event that ends the note, at sample 4800, which is 0.1 s at 48 kHz. A -1 in port,
    // channel, key or id leaves that field open.
    const auto ending = [](Played::Kind kind, std::int16_t port, std::int16_t channel, std::int16_t key,
                           std::int32_t id) {
        Played e{4800, kind, key, 0.0};
        e.port = port;
        e.channel = channel;
        e.note_id = id;
        return e;
    };
    // Each row leaves different fields open but still matches the held note on port 0, channel 1,
    // key 60 with id 7. The choke is expected to release the note just as a note-off does, not to
    // cut it.
    const struct {
        const char* name;
        Played end;
    } cases[] = {
        {"note id only", ending(Played::Kind::Off, -1, -1, -1, 7)},
        {"port -1", ending(Played::Kind::Off, -1, 1, 60, -1)},
        {"channel -1", ending(Played::Kind::Off, 0, -1, 60, -1)},
        {"key -1 on channel 1", ending(Played::Kind::Off, 0, 1, -1, -1)},
        {"choke of every note", ending(Played::Kind::Choke, -1, -1, -1, -1)},
        {"note-off of every note", ending(Played::Kind::Off, -1, -1, -1, -1)},
    };
    constexpr std::uint64_t FRAMES = 48000 * 2;
    // Two references: a note that is never ended and one ended by a note-off with its port,
    // channel and key written out.
    Player sustained_player, released_player;
    const Take sustained = render(sustained_player, 48000, 256, FRAMES, {held});
    const Take released = render(released_player, 48000, 256, FRAMES, {held, ending(Played::Kind::Off, 0, 1, 60, -1)});
    // The amp release is 0.4 s; 1.5 s after the note-off only the effects' tails remain,
    // more than 60 dB down, while the held note still sounds.
    const std::size_t tail = 4800 + 72000;
    // These two checks give the comparison below its meaning: at sample 76800 the held note is
    // still above 0.01 and the released one is below 0.001, so a case that ended nothing could not
    // match the released take.
    ASSERT_GT(peak_from(sustained, tail), 0.01f);
    ASSERT_LT(peak_from(released, tail), 1e-3f);
    for (const auto& c : cases) {
        Player p;
        const Take t = render(p, 48000, 256, FRAMES, {held, c.end});
        EXPECT_TRUE(same_bits(t, released)) << c.name;
    }
}

TEST(PlayTest, MidiNoteOnWithVelocityZeroReleases) {
    // Status 0x90 is a note-on for channel 0 and 0x80 a note-off. The two phrases differ in just
    // the status of the message at sample 4800.
    const std::vector<Played> with_zero{midi(0, 0, 0x90, 60, 100), midi(4800, 0, 0x90, 60, 0)};
    const std::vector<Played> with_off{midi(0, 0, 0x90, 60, 100), midi(4800, 0, 0x80, 60, 0)};
    const std::vector<Played> held{midi(0, 0, 0x90, 60, 100)};
    Player a, b, c;
    const Take zero = render(a, 48000, 256, 48000, with_zero);
    const Take note_off = render(b, 48000, 256, 48000, with_off);
    const Take sustained = render(c, 48000, 256, 48000, held);
    EXPECT_TRUE(same_bits(zero, note_off));
    // The held take shows that the release changes the output. Without it, both messages could be
    // ignored and the takes would still be equal.
    EXPECT_FALSE(same_bits(zero, sustained));
}

TEST(PlayTest, SixtyFourBitBuffersFailAndLeaveTheFloatModeAsTheHostSetIt) {
    Player p;
    ASSERT_TRUE(p.activate(48000));
    std::vector<double> l(64, 0.0), r(64, 0.0);
    std::array<double*, 2> ch{l.data(), r.data()};
    Block wide(64);
    // The block offers 64-bit channels and no 32-bit ones, so the plug-in finds no buffer it can
    // write.
    wide.out.data32 = nullptr;
    wide.out.data64 = ch.data();
    Block normal(64);
    normal.events.note_on(0, 60);
    // The pairs start out unequal, and the results below start at -1, so the checks fail if the
    // thread's body never runs.
    std::uint64_t before_failed = 0, after_failed = 1, before_ok = 0, after_ok = 1;
    std::int32_t failed = -1, ok = -1;
    on_audio_thread([&] {
        p.plugin->start_processing(p.plugin);
        // The float mode belongs to the thread, so it has to be read on the audio thread, right
        // before and right after each call. It is checked on the failing path and on the normal
        // one, because an early return must restore it too.
        before_failed = velloquine_clap::processor::float_mode();
        failed = p.plugin->process(p.plugin, &wide.process);
        after_failed = velloquine_clap::processor::float_mode();
        before_ok = velloquine_clap::processor::float_mode();
        ok = p.plugin->process(p.plugin, &normal.process);
        after_ok = velloquine_clap::processor::float_mode();
        p.plugin->stop_processing(p.plugin);
    });
    EXPECT_EQ(failed, abi::PROCESS_ERROR);
    EXPECT_TRUE(p.logged("expected f32 audio"));
    EXPECT_EQ(after_failed, before_failed);
    EXPECT_EQ(ok, abi::PROCESS_CONTINUE);
    EXPECT_EQ(after_ok, before_ok);
}

TEST(PlayTest, AnOutputFilledWithNaNComesBackFinite) {
    Player p;
    ASSERT_TRUE(p.activate(48000));
    // The buffers start as NaN, which stays NaN under addition. The output can come back finite
    // just when each sample is overwritten, including the 200 before the note starts.
    Block b(512, std::numeric_limits<float>::quiet_NaN());
    b.events.note_on(200, 60);
    on_audio_thread([&] {
        p.plugin->start_processing(p.plugin);
        EXPECT_EQ(p.plugin->process(p.plugin, &b.process), abi::PROCESS_CONTINUE);
        p.plugin->stop_processing(p.plugin);
    });
    for (std::size_t i = 0; i < b.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(b.left[i]) && std::isfinite(b.right[i])) << i;
    }
}

TEST(PlayTest, AHostValueIsReadBackOnTheMainThread) {
    Player p;
    ASSERT_TRUE(p.activate(48000));
    Block b(64);
    // The value 100 is far above the range and has to be held at 6, not refused.
    b.events.param(10, 61, 100.0);  // Volume, above its 6 dB maximum
    on_audio_thread([&] {
        p.plugin->start_processing(p.plugin);
        p.plugin->process(p.plugin, &b.process);
        p.plugin->stop_processing(p.plugin);
    });
    // The thread has ended and the block has been processed, so the main thread has to read the
    // limited value 6 and not the 100 that was sent.
    EXPECT_EQ(p.value(61), 6.0);
}

TEST(PlayTest, EveryAcceptedRateAndBlockSizeGivesFiniteNormalOutput) {
    // The list runs from a low telephone rate to 768 kHz and includes one that is no whole number.
    // With the four block sizes this makes 36 runs of 20000 frames.
    for (double rate : {8000.0, 1234.5678, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0}) {
        for (std::uint32_t block : {1u, 17u, 2027u, 16384u}) {
            Player p;
            const Take t = render(p, rate, block, 20000, {on(0, 36, 1.0), on(5, 96, 1.0), off(9000, 36)});
            ASSERT_EQ(t.failed, 0u);
            bool sound = false;
            for (std::size_t i = 0; i < t.left.size(); ++i) {
                for (float s : {t.left[i], t.right[i]}) {
                    ASSERT_TRUE(std::isfinite(s)) << rate << " Hz, block " << block << ", sample " << i;
                    // Subnormal samples are far slower to compute with on many processors, so they
                    // are kept out of the output even where a release fades away.
                    ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << rate << " Hz, block " << block << ", sample " << i;
                    sound = sound || s != 0.0f;
                }
            }
            EXPECT_TRUE(sound) << rate << " Hz, block " << block;
        }
    }
}

TEST(PlayTest, RatesOutsideTheEnginesRangeAreRefusedWithALogLine) {
    // The values lie just below and just above the accepted range. NaN is among them because it
    // fails each comparison, so a check written as "refuse if too small or too large" would let it
    // through.
    for (double rate :
         {999.0, std::numeric_limits<double>::quiet_NaN(), 1536000.5, std::numeric_limits<double>::infinity()}) {
        Player p;
        EXPECT_FALSE(p.activate(rate)) << rate;
        EXPECT_TRUE(p.logged("sample rate")) << rate;
    }
    // 999 is refused above and 1000 is accepted here, so the lower limit itself belongs to the
    // range.
    Player edge;
    EXPECT_TRUE(edge.activate(1000.0));
}

TEST(PlayTest, TheAudioThreadNeverAllocates) {
    Player p;
    ASSERT_TRUE(p.activate(48000, 512));
    // The blocks and event lists are built here, on the main thread, because building them
    // allocates.
    std::vector<std::unique_ptr<Block>> blocks;
    for (int i = 0; i < 8; ++i) {
        auto b = std::make_unique<Block>(512);
        // The events of a block stay in time order: the latest note-on is at 7 times 40, sample
        // 280, before the parameters at 300, the note-off at 400 and the bend at 450.
        b->events.note_on(static_cast<std::uint32_t>(i * 40), static_cast<std::int16_t>(48 + i));
        b->events.param(300, 61, -12.0).param(300, 0, 0.5).note_off(400, static_cast<std::int16_t>(48 + i));
        // Status 0xE0 is a pitch bend. Its data bytes 0 and 80 make 80 * 128 = 10240, which is
        // above the centre of 8192.
        b->events.midi(450, 0, 0xE0, 0, 80);
        blocks.push_back(std::move(b));
    }
    EventList flush_in;
    flush_in.param(0, 2, 0.3).param(0, 27, 1.0).note_on(0, 72);
    // Starts at 1 so that the test fails if the thread never stores its count.
    std::size_t allocations = 1;
    on_audio_thread([&] {
        // Made inside the thread, so that starting the thread is not counted.
        base_testing::AllocProbe probe;
        p.plugin->start_processing(p.plugin);
        for (auto& b : blocks) p.plugin->process(p.plugin, &b->process);
        // A flush between two blocks is also a call on the audio thread and is given no output
        // list. The reset and the repeated first block after it cover the way back into playing.
        p.params->flush(p.plugin, flush_in.raw(), nullptr);
        p.plugin->reset(p.plugin);
        p.plugin->process(p.plugin, &blocks[0]->process);
        p.plugin->stop_processing(p.plugin);
        allocations = probe.count();
    });
    EXPECT_EQ(allocations, 0u);
}

// The sample bytes of a WAV file: the payload of its "data" chunk (the two programs write
// different headers around the same sample format, 32-bit float stereo).
std::string sample_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The chunks start at byte 12, after "RIFF", the file size and "WAVE". Each has a 4-byte name
    // and a 4-byte size, and the loop stops when fewer than 8 bytes are left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        // The size is stored little-endian and is copied as it stands, which assumes a
        // little-endian machine.
        std::memcpy(&size, bytes.data() + at + 4, sizeof size);
        if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
        // Chunks are padded to an even length and the size does not count the padding: a chunk of
        // 3 bytes moves the position by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1u);
    }
    // Without a data chunk the result is empty, which the size check of the caller catches.
    return {};
}

// The plug-in played by the headless host renders exactly what the engine renders when the
// offline renderer drives it directly in blocks of the same size: notes split at their
// sample times, parameters before the first sample, the editor's first block, all line up
// sample for sample. (Parameters that glide, such as Volume, differ by design: the
// renderer gives them to the engine before its reset, a host sends them as automation.)
TEST(PlayTest, TheHostedPlugInRendersWhatTheOfflineRendererRenders) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("lumintrope-play-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    const std::string phrase =
        " --note 0:48:0.8:1.2 --note 0.01:60:0.7:1.2 --note 0.7:67:0.9:1.5 --note 1.25:72:0.6:1.9"
        " --param 66=0.9 --param 26=3 --seconds 2.5 --block 100";
    const std::string hosted = dir + "/hosted.wav", direct = dir + "/direct.wav";
    const auto sh = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(sh(std::string("'") + LUMINTROPE_HOST_EXE + "' '" + LUMINTROPE_CLAP_PATH + "'" + phrase + " --render '" +
                 hosted + "'"),
              0);
    ASSERT_EQ(sh(std::string("'") + LUMINTROPE_RENDER_EXE + "'" + phrase + " -o '" + direct + "'"), 0);
    const std::string a = sample_bytes(hosted), b = sample_bytes(direct);
    std::filesystem::remove_all(dir);
    // 2.5 s at 48 kHz are 120000 frames, times two channels and four bytes 960000 bytes. The check
    // also keeps two empty results from passing as equal.
    EXPECT_EQ(a.size(), 120000u * 2 * sizeof(float));
    // Compared inside EXPECT_TRUE, so that a difference does not print both files' sample bytes.
    EXPECT_TRUE(a == b);
}

// ---------------------------------------------------------------------------------
// The parameter table as the host sees it.

using velloquine_model::param::ParamSpec;

TEST(HostParamsTest, The238InfosCarryIdsNamesFlagsAndRanges) {
    Player p;
    ASSERT_EQ(p.params->count(p.plugin), lumintrope::PARAM_COUNT);
    int automatable = 0, hidden = 0;
    for (std::uint32_t i = 0; i < lumintrope::PARAM_COUNT; ++i) {
        const ParamSpec& spec = lumintrope::PARAMS[i];
        abi::ParamInfo info{};
        ASSERT_TRUE(p.params->get_info(p.plugin, i, &info)) << i;
        EXPECT_EQ(info.id, spec.id);
        EXPECT_EQ(std::string(info.name), spec.name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.cookie, nullptr);
        // In CLAP 0x10001 is the stepped bit together with the enum bit, which a parameter with
        // labels carries. On top of it comes either 0x20, automatable, or 0x04, hidden, and not
        // both.
        const std::uint32_t kind = spec.kind.discrete() ? 0x10001u : 0u;
        EXPECT_TRUE(info.flags == (kind | 0x20u) || info.flags == (kind | 0x04u)) << i << " " << info.flags;
        automatable += (info.flags & abi::PARAM_IS_AUTOMATABLE) != 0;
        hidden += (info.flags & abi::PARAM_IS_HIDDEN) != 0;
        EXPECT_EQ(info.min_value, static_cast<double>(spec.min));
        EXPECT_EQ(info.max_value, static_cast<double>(spec.max));
        EXPECT_EQ(info.default_value, static_cast<double>(spec.default_value));
    }
    // Each parameter is either automatable or hidden, so the two counts add up to the whole table:
    // 85 + 153 = 238.
    EXPECT_EQ(automatable, 85);
    EXPECT_EQ(hidden, 153);
    abi::ParamInfo past{};
    // The first index past the end has to be refused.
    EXPECT_FALSE(p.params->get_info(p.plugin, lumintrope::PARAM_COUNT, &past));
}

TEST(HostParamsTest, EveryLabelOfEverySteppedParameterRoundTrips) {
    Player p;
    for (const ParamSpec& spec : lumintrope::PARAMS) {
        const auto labels = spec.labels();
        // The plain value of a stepped parameter is the position of its label, so label k has to
        // come from the value k and lead back to it.
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const std::string label(labels[k]);
            EXPECT_EQ(p.text(spec.id, static_cast<double>(k)), label) << spec.name;
            EXPECT_EQ(p.parse(spec.id, label.c_str()), static_cast<double>(k)) << spec.name << " " << label;
        }
    }
}

TEST(HostParamsTest, ContinuousValuesSurviveTheTripThroughText) {
    Player p;
    for (const ParamSpec& spec : lumintrope::PARAMS) {
        if (spec.kind.discrete()) continue;
        // The f32 nearest a decimal with the row's decimals: min, max and grid points.
        for (int k = 0; k <= 16; ++k) {
            // Seventeen points from minimum to maximum, a sixteenth of the range apart.
            const double x = spec.min + (static_cast<double>(spec.max) - spec.min) * k / 16.0;
            char decimal[64];
            std::snprintf(decimal, sizeof decimal, "%.*f", spec.decimals, x);
            const float v = std::strtof(decimal, nullptr);
            // Rounding to the row's decimals can leave the range: a maximum of 0.75 shown with one
            // decimal becomes 0.8. Such a point is no valid value and is skipped.
            if (v < spec.min || v > spec.max) continue;
            const std::string text = p.text(spec.id, v);
            // The trip has to give back the very same float, not one close to it.
            EXPECT_EQ(p.parse(spec.id, text.c_str()), static_cast<double>(v)) << spec.name << " " << text;
        }
        // Any value: its text read back shows the same text.
        std::uint32_t seed = spec.id * 2654435761u + 1;
        for (int k = 0; k < 32; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed divided by 2 to the 24th give a fraction from 0 up to
            // but not including 1. The seed depends on the id alone, so a failure can be repeated.
            const double u = (seed >> 8) / 16777216.0;
            const double v = spec.min + (static_cast<double>(spec.max) - spec.min) * u;
            const std::string text = p.text(spec.id, v);
            const auto back = p.parse(spec.id, text.c_str());
            ASSERT_TRUE(back.has_value()) << spec.name << " " << text;
            // The texts are compared and not the values, because an arbitrary value loses digits
            // when it is shown.
            EXPECT_EQ(p.text(spec.id, *back), text) << spec.name;
        }
    }
}

TEST(HostParamsTest, TypedTextsComeBackInTheParametersOwnFormat) {
    Player p;
    const auto attack = p.parse(0, "2.5 s");  // Amp Attack
    ASSERT_TRUE(attack.has_value());
    EXPECT_EQ(p.text(0, *attack), "2.500 s");
    // A space before the number and the unit after it both have to be accepted.
    const auto volume = p.parse(61, " -12 dB");
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(p.text(61, *volume), "-12.0 dB");
    EXPECT_EQ(p.parse(27, "solo"), p.parse(27, "Solo"));
}

TEST(HostParamsTest, TheInvalidIdIsReportedAndUnknownIdsAreRefusedQuietly) {
    Player p;
    EXPECT_EQ(p.value(abi::INVALID_ID), std::nullopt);
    EXPECT_EQ(p.text(abi::INVALID_ID, 0.0), "(refused)");
    EXPECT_EQ(p.parse(abi::INVALID_ID, "1"), std::nullopt);
    int reports = 0;
    for (const auto& line : p.host.records().logs) {
        reports += line.message.find("Invalid param_id") != std::string::npos && line.severity == abi::LOG_ERROR;
    }
    // One error line for each of the three calls above.
    EXPECT_EQ(reports, 3);
    // The log's length is taken here, so that the unknown id, one past the last, can be shown to
    // add no line at all.
    const std::size_t lines = p.host.records().logs.size();
    EXPECT_EQ(p.value(lumintrope::PARAM_COUNT), std::nullopt);
    EXPECT_EQ(p.text(lumintrope::PARAM_COUNT, 0.0), "(refused)");
    EXPECT_EQ(p.parse(lumintrope::PARAM_COUNT, "1"), std::nullopt);
    EXPECT_EQ(p.host.records().logs.size(), lines);
    // The engine's value is a float: 0.8f widened is about 0.800000012, which is not equal to the
    // double 0.8.
    EXPECT_EQ(p.value(2), static_cast<double>(0.8f));  // Amp Sustain at its default, widened
}

}  // namespace
}  // namespace lumintrope_plugin
