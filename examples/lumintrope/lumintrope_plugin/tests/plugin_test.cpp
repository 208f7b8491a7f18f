// The product's instance as hosts meet it: through this project's host, and through an
// independent host's plug-in scanner.
#include "lumintrope_plugin/plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "base_testing/scratch_data_home.hpp"
#include "clap_glue/abi.hpp"
#include "command.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_engine/synth.hpp"
#include "lumintrope_host/event_list.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_host/session.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_clap/clap.hpp"
#include "velloquine_clap/link.hpp"
#include "velloquine_clap/state.hpp"
#include "velloquine_clap_testing/state_blob.hpp"
#include "velloquine_host_native/presets.hpp"

namespace lumintrope_plugin::plugin {
namespace {

namespace abi = clap_glue::abi;
namespace fs = std::filesystem;
using lumintrope_host::host::Host;
using lumintrope_host::library::PluginLibrary;
using lumintrope_host::session::Session;

using testing::quote;
using testing::run;

// The product loaded through the host library, with one instance inited.
struct Loaded {
    // Declared first and so destroyed last: the code of the host's instance lives in this library.
    std::unique_ptr<PluginLibrary> lib;
    Host host;
    std::unique_ptr<Session> session;

    // A step that fails records its message and leaves the session null, which is why each test
    // checks the session before it uses the plug-in.
    Loaded() {
        auto opened = PluginLibrary::open(LUMINTROPE_CLAP_PATH);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.message();
            return;
        }
        lib = std::move(opened.value());
        if (auto s = lib->init(); !s.ok()) {
            ADD_FAILURE() << s.message();
            return;
        }
        auto created = Session::create(*lib, host, PLUGIN_ID_TEXT);
        if (!created.ok()) {
            ADD_FAILURE() << created.message();
            return;
        }
        session = std::move(created.value());
    }
    ~Loaded() { session.reset(); }  // destroy before the library closes

    const abi::Plugin* plugin() const { return session->plugin(); }
    std::vector<std::string> logs(std::int32_t severity) const { return host.logs(severity); }

    static constexpr const char* PLUGIN_ID_TEXT = LumintropePlugin::PLUGIN_ID;
};

TEST(LumintropeInstanceTest, AnswersItsEightExtensionsAndNothingElse) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    // The comparison covers the order as well as the names.
    EXPECT_EQ(l.session->extensions(), (std::vector<std::string>{abi::EXT_PARAMS, abi::EXT_STATE, abi::EXT_NOTE_PORTS,
                                                                 abi::EXT_AUDIO_PORTS, abi::EXT_LATENCY, abi::EXT_GUI,
                                                                 abi::EXT_TIMER_SUPPORT, abi::EXT_POSIX_FD_SUPPORT}));
    // The ids include real CLAP extensions that the product does not offer, a draft name and one
    // with its last letter missing, so the lookup has to compare whole ids.
    for (const char* id :
         {"clap.log", "clap.render", "", "clap.note-ports.draft", "clap.audio-ports-config", "clap.latenc"}) {
        EXPECT_EQ(l.plugin()->get_extension(l.plugin(), id), nullptr) << '"' << id << '"';
    }
}

TEST(LumintropeInstanceTest, OneNoteInputOneStereoOutputNoLatency) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    const abi::Plugin* p = l.plugin();
    const auto* notes = static_cast<const abi::PluginNotePorts*>(p->get_extension(p, abi::EXT_NOTE_PORTS));
    const auto* audio = static_cast<const abi::PluginAudioPorts*>(p->get_extension(p, abi::EXT_AUDIO_PORTS));
    const auto* latency = static_cast<const abi::PluginLatency*>(p->get_extension(p, abi::EXT_LATENCY));
    ASSERT_TRUE(notes != nullptr && audio != nullptr && latency != nullptr);

    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    abi::NotePortInfo n{};
    ASSERT_TRUE(notes->get(p, 0, true, &n));
    EXPECT_EQ(n.id, 0u);
    // The two dialect bits are 1 and 2. Together they make the dialects=3 that the host program
    // prints in a later test.
    EXPECT_EQ(n.supported_dialects, abi::NOTE_DIALECT_CLAP | abi::NOTE_DIALECT_MIDI);
    EXPECT_EQ(n.preferred_dialect, abi::NOTE_DIALECT_CLAP);
    EXPECT_STREQ(n.name, "notes");

    EXPECT_EQ(audio->count(p, true), 0u);
    EXPECT_EQ(audio->count(p, false), 1u);
    abi::AudioPortInfo a{};
    ASSERT_TRUE(audio->get(p, 0, false, &a));
    EXPECT_EQ(a.id, 0u);
    EXPECT_STREQ(a.name, "main");
    EXPECT_EQ(a.flags, abi::AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, abi::PORT_STEREO);
    // INVALID_ID says that the output shares its buffer with no input, and there is no input port
    // here it could share with.
    EXPECT_EQ(a.in_place_pair, abi::INVALID_ID);

    // Ports that do not exist: refused, the record untouched.
    struct Case {
        std::uint32_t index;
        bool is_input;
    };
    // One past the single input, the first output, which does not exist, and an index far out of
    // range.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{7, true}}) {
        abi::NotePortInfo untouched{};
        // The mark 99 would be lost if a refused call wrote into the record before it checked the
        // index.
        untouched.id = 99;
        EXPECT_FALSE(notes->get(p, c.index, c.is_input, &untouched)) << c.index << c.is_input;
        EXPECT_EQ(untouched.id, 99u);
    }
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        abi::AudioPortInfo untouched{};
        untouched.id = 99;
        EXPECT_FALSE(audio->get(p, c.index, c.is_input, &untouched)) << c.index << c.is_input;
        EXPECT_EQ(untouched.id, 99u);
    }
    EXPECT_EQ(latency->get(p), 0u);
}

TEST(LumintropeInstanceTest, ActivationIsRefusedTwiceAndWorksAgainAfterDeactivation) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    const abi::Plugin* p = l.plugin();
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
    // The second call is refused without ending the first activation, so the one deactivate below
    // is enough.
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512));
    // Comparing the whole list shows that there was exactly one warning.
    EXPECT_EQ(l.logs(abi::LOG_WARNING), std::vector<std::string>{"activated twice"});
    p->deactivate(p);
    ASSERT_TRUE(p->activate(p, 44100.0, 1, 512));
    p->deactivate(p);
    EXPECT_TRUE(l.logs(abi::LOG_ERROR).empty());
}

TEST(LumintropeInstanceTest, ProcessingCallsNeedAnActivation) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    const abi::Plugin* p = l.plugin();
    EXPECT_FALSE(p->start_processing(p));
    p->stop_processing(p);
    p->reset(p);
    // Each of the three calls is refused with an error line of its own, in the order they were
    // made.
    EXPECT_EQ(l.logs(abi::LOG_ERROR), (std::vector<std::string>{"start_processing: not active",
                                                                "stop_processing: not active", "reset: not active"}));
}

TEST(LumintropeInstanceTest, DestroyedWhileActiveAndProcessing) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    const abi::Plugin* p = l.plugin();
    ASSERT_TRUE(p->activate(p, 96000.0, 32, 32));
    ASSERT_TRUE(p->start_processing(p));
    // Destroyed without stop_processing or deactivate. The host record belongs to Loaded and
    // outlives the session, so its log can still be read.
    l.session.reset();  // the sanitizers watch what the instance leaves behind
    EXPECT_TRUE(l.logs(abi::LOG_ERROR).empty());
}

// The preset folder lives under XDG_DATA_HOME or HOME; without either, or with an empty
// home, the instance still starts (its editor keeps presets in memory), and starting
// creates nothing.
TEST(LumintropeInstanceTest, StartsWithoutHomeAndWithAnEmptyHome) {
    const fs::path home = fs::temp_directory_path() / ("lumintrope-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string host = quote(LUMINTROPE_HOST_EXE) + " " + quote(LUMINTROPE_CLAP_PATH) + " --info";
    // The first environment has neither variable; the second has a HOME that is an empty folder.
    // Both apply to the started program alone and leave this test's own environment as it is.
    for (const std::string& env :
         {std::string("env -u HOME -u XDG_DATA_HOME "), "env -u XDG_DATA_HOME HOME=" + quote(home.string()) + " "}) {
        const std::string out = run(env + host + " 2>&1; echo status=$?");
        EXPECT_NE(out.find("instance: com.tamrixlabs.lumintrope\n"), std::string::npos) << env << out;
        EXPECT_NE(out.find("status=0\n"), std::string::npos) << env << out;
    }
    // The host could have created the preset folder in the second run. The folder being empty
    // shows that starting an instance writes nothing.
    EXPECT_TRUE(fs::is_empty(home));
    fs::remove_all(home);
}

// Every instance shares the user preset folder; with no place for it, an instance keeps
// its presets in memory.
TEST(LumintropeInstanceTest, TheEditorGetsThePresetFolderOrAMemoryStore) {
    const auto store_of_new_instance = [](const auto& check) {
        lumintrope_host::host::Host host;
        clap_glue::host::HostRef ref(host.raw(), "org.example.test");
        ref.bind_extensions();
        // The shell is built directly here, without the module file, because the test has to reach
        // the editor state inside it.
        velloquine_clap::clap::Clap<LumintropePlugin> clap(ref);
        ASSERT_TRUE(clap.init());
        const auto state = clap.main_thread().editor.borrow();
        ASSERT_TRUE(state->preset_session.has_value());
        // The borrow is held in a local so that the pointer handed to the check stays valid during
        // the call.
        const auto store = state->preset_session->store.borrow();
        check(store->get());
    };
    const fs::path data = base_testing::scratch_data_home();
    // Makes sure the scratch folder is the one in force before a store is made, so that the test
    // does not look into the user's own presets.
    ASSERT_EQ(std::getenv("XDG_DATA_HOME"), data.string());
    store_of_new_instance([&](const velloquine::presets::PresetStore* store) {
        const auto* dir = dynamic_cast<const velloquine_host_native::presets::DirStore*>(store);
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->root_path(), data / "Tamrix Labs" / "Lumintrope" / "Presets");
    });

    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid once the
    // variable is removed.
    const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // Without either variable there is no store for the folder, and the editor state then falls
    // back to the one in memory checked next.
    EXPECT_EQ(LumintropePlugin::preset_store(), nullptr);
    store_of_new_instance([](const velloquine::presets::PresetStore* store) {
        EXPECT_NE(dynamic_cast<const velloquine::presets::MemoryStore*>(store), nullptr);
    });
    // The variables belong to the whole process, so they are put back for the tests that follow.
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
}

TEST(LumintropeInstanceTest, TheHostShowsThePortsAndRendersThroughTheInstance) {
    const fs::path dir = fs::temp_directory_path() / ("lumintrope-render-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out = run(quote(LUMINTROPE_HOST_EXE) + " " + quote(LUMINTROPE_CLAP_PATH) + " --info --render " +
                                quote((dir / "out.wav").string()) + " --seconds 0.1 2>&1; echo status=$?");
    // 0.1 s at 48 kHz gives the 4800 frames expected below.
    for (const char* line : {"extensions: clap.params clap.state clap.note-ports clap.audio-ports clap.latency "
                             "clap.gui clap.timer-support clap.posix-fd-support",
                             "audio_out[0]: id=0 name=\"main\" channels=2 type=stereo main",
                             "note_in[0]: id=0 name=\"notes\" dialects=3 preferred=1", "latency: 0",
                             "frames=4800 rate=48000 output_events=0", "status=0"}) {
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    }
    // The instrument has no audio input and no note output, so the host must print no line for
    // either.
    EXPECT_EQ(out.find("audio_in["), std::string::npos) << out;
    EXPECT_EQ(out.find("note_out["), std::string::npos) << out;
    fs::remove_all(dir);
}

// An independent host's scanner, which offers no host extensions at all: fed the
// plug-in's path, it prints one line per plug-in it could instantiate, starting with
// the name, audio ins:outs, note ins:outs and parameter ins:outs. It prints nothing when
// it cannot load.
TEST(ForeignScannerTest, QtractorsScannerSeesOneInstrumentWithStereoOutANoteInputAndItsParameters) {
    const std::string scanner = run("dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$'");
    ASSERT_FALSE(scanner.empty()) << "qtractor is not installed (scripts/setup.sh installs it)";
    // The listing ends its line with a break, which has to go before the path is quoted for the
    // shell.
    const std::string exe = scanner.substr(0, scanner.find('\n'));
    const fs::path clap = fs::absolute(LUMINTROPE_CLAP_PATH);
    // A sanitized plug-in needs its runtime loaded ahead of the scanner's own libraries.
    const std::string preload = LUMINTROPE_SANITIZER_RUNTIME;
    const std::string env = preload.empty() ? "" : "env LD_PRELOAD=" + quote(preload) + " ASAN_OPTIONS=detect_leaks=0 ";
    // The timeout ends a scanner that hangs, which then shows up as missing output instead of a
    // test that never finishes.
    const std::string out =
        run("echo " + quote("CLAP:" + clap.string()) + " | " + env + "timeout 60 " + quote(exe) + " 2>/dev/null");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        // A last line without a line break is still taken: find then gives npos, and the rest of
        // the text becomes the line.
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 1u) << out;
    // Searching backwards from position 0 can match just at the start, so this tests the beginning
    // of the line: no audio inputs and 2 outputs, 1 note input and no output, 238 parameters in
    // and none out.
    EXPECT_EQ(lines[0].rfind("CLAP|Lumintrope|0:2|1:0|238:0|", 0), 0u) << lines[0];
    // The sixth field holds the scanner's flags; EXT: it found an editor to embed.
    std::vector<std::string> fields;
    // The loop also runs with the position at the very end, so that an empty field after a closing
    // bar is kept: "a|" gives "a" and "".
    for (std::size_t at = 0; at <= lines[0].size();) {
        const std::size_t bar = std::min(lines[0].find('|', at), lines[0].size());
        fields.push_back(lines[0].substr(at, bar - at));
        at = bar + 1;
    }
    ASSERT_GT(fields.size(), 5u) << lines[0];
    // The commas added around the field let EXT match as a whole entry, also when it is the first
    // or the last one.
    EXPECT_NE(("," + fields[5] + ",").find(",EXT,"), std::string::npos) << lines[0];
}

// The shell's link driving the product's own engine: what the editor sends ends up in
// the engine's patch, through every road (events, overflow, full load), and none of
// them allocates on the audio thread.
TEST(RealEngineLinkTest, EditorValuesReachTheEnginesPatchOnEveryRoad) {
    using velloquine_bridge::event::EngineEvent;
    using Patch = lumintrope_engine::synth::Patch;
    constexpr std::size_t N = lumintrope::PARAM_COUNT;
    // The test's own record of what each parameter should be. Edits are written here as well as
    // sent, and the engine's patch is compared with it after each block.
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = lumintrope::PARAMS[i].default_value;
    auto bridge = velloquine_bridge::link::bridge_with_frame(values, velloquine_bridge::native::RING_CAPACITY,
                                                             LumintropePlugin::ENGINE_FRAME_SIZE);
    velloquine_clap::link::Link link(std::move(bridge.engine));
    auto made = LumintropePlugin::Engine::make(48000.0f);
    ASSERT_TRUE(made.ok());
    LumintropePlugin::Engine engine = std::move(made.value());
    // The engine starts from the same values as the bridge, so a later difference comes from the
    // link.
    for (std::uint32_t i = 0; i < N; ++i) engine.set_param(i, values[i]);
    engine.reset();
    std::vector<std::uint8_t> host_events;
    // The callback below appends to this vector while allocations are counted. The reserved 64 KiB
    // hold 1170 value events of 56 bytes, so the vector does not need to grow.
    host_events.reserve(64 * 1024);
    // A lambda without captures can serve as the C function pointer; the vector reaches it through
    // ctx. It copies each event by its own size, since the records differ in length.
    abi::OutputEvents out{&host_events, [](const abi::OutputEvents* l, const abi::EventHeader* e) {
                              auto* bytes = static_cast<std::vector<std::uint8_t>*>(l->ctx);
                              const auto* b = reinterpret_cast<const std::uint8_t*>(e);
                              bytes->insert(bytes->end(), b, b + e->size);
                              return true;
                          }};
    // One block's worth of the link's work on the audio side, with the allocation count taken
    // around it. The probe ends with the block, so the test's own work between blocks is not
    // counted.
    auto block = [&] {
        base_testing::AllocProbe probe;
        link.ui_to_host(lumintrope::PARAMS, clap_glue::events::OutputEventList(&out), engine);
        EXPECT_EQ(probe.count(), 0u);
    };
    // Turns a position from 0 to 1 into the parameter's plain value, notes it in the test's record
    // and sends it from the editor's end.
    auto edit = [&](std::size_t i, float position) {
        values[i] = lumintrope::PARAMS[i].denormalize(position);
        bridge.ui.send(EngineEvent::set_param(static_cast<std::uint32_t>(i), values[i]));
    };

    // A gesture on two parameters.
    bridge.ui.send(EngineEvent::begin_gesture(20));
    edit(20, 0.8f);
    edit(200, 0.1f);
    bridge.ui.send(EngineEvent::end_gesture(20));
    block();
    EXPECT_EQ(engine.patch(), Patch::from_values(values));
    // A gesture event has 20 bytes and a value event 56, so the host got begin, two values and
    // end, 152 bytes in all. The value of parameter 200 is passed on although no gesture was
    // opened for it.
    EXPECT_EQ(host_events.size(), 20u + 56u + 56u + 20u);

    // More edits than the ring holds: the overflow resends every value.
    for (std::size_t k = 0; k < 1500; ++k) edit(k % N, static_cast<float>(k % 7) / 7.0f);
    // The 1500 edits go round the 238 parameters a little more than six times. Since 238 is 34
    // times 7, parameter i gets the same position, i % 7 divided by 7, in each round.
    block();
    EXPECT_EQ(engine.patch(), Patch::from_values(values));

    // A full load: the engine reloads with every value.
    for (std::size_t i = 0; i < N; ++i) values[i] = lumintrope::PARAMS[i].denormalize(static_cast<float>(i % 5) / 4.0f);
    bridge.ui.load(values);
    block();
    EXPECT_EQ(engine.patch(), Patch::from_values(values));
    // The patch already holds the new values, but nothing here renders a block, so the reload is
    // still waiting.
    EXPECT_EQ(engine.reload_state(), lumintrope_engine::bridge::ReloadState::Pending);
}

// ---- saved state, through the host --------------------------------------------------

namespace saved_state {

namespace state = velloquine_clap::state;

constexpr std::size_t PARAM_COUNT = 238;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Floats are compared by their bits in these tests, which tells 0.0 from -0.0 and asks for the
// exact value that was stored.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Reads four bytes with the lowest first: 01 02 00 00 gives 513. A position past the end makes
// at() throw, so a short blob does not cause a read outside it.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// The value of table index i in a version-3 blob of this product (ids are positions).
std::uint32_t value_bits_at(const std::vector<std::uint8_t>& blob, std::size_t i) { return u32_at(blob, 16 + 8 * i); }
// Magic, version and count take 12 bytes and each parameter 8, an id and a value. With 238
// parameters the zoom stands at byte 1916 and the editor's pairs begin at 1920.
std::uint32_t zoom_bits(const std::vector<std::uint8_t>& blob) { return u32_at(blob, 12 + 8 * PARAM_COUNT); }

// Host streams that move at most `chunk` bytes per call.
struct ChunkWriter {
    explicit ChunkWriter(std::size_t c) : chunk(c) {}
    std::size_t chunk;
    std::vector<std::uint8_t> bytes;
    // The stream points back to this object, so a copied or moved writer would still send its
    // bytes to the first one.
    abi::OStream stream{this, &write};
    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkWriter*>(s->ctx);
        // Takes at most one chunk and reports how much it took. With a chunk of 7, a write of 20
        // bytes needs three calls, of 7, 7 and 6, so the plug-in has to go on until the rest is
        // written.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->chunk));
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return static_cast<std::int64_t>(n);
    }
};

struct ChunkReader {
    ChunkReader(const std::vector<std::uint8_t>& b, std::size_t c) : bytes(b), chunk(c) {}
    // Held by reference, so the blob has to outlive the reader.
    const std::vector<std::uint8_t>& bytes;
    std::size_t chunk;
    std::size_t pos = 0;
    abi::IStream stream{this, &read};
    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkReader*>(s->ctx);
        const std::size_t left = self->bytes.size() - self->pos;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({size, left, self->chunk}));
        // In CLAP a read of 0 bytes means the end of the stream, not an error.
        if (n == 0) return 0;
        std::memcpy(buffer, self->bytes.data() + self->pos, n);
        self->pos += n;
        return static_cast<std::int64_t>(n);
    }
};

// One Lumintrope instance from the built library, over the recording host.
struct Instance {
    Instance() {
        auto lib = PluginLibrary::open(LUMINTROPE_CLAP_PATH);
        EXPECT_TRUE(lib.ok()) << (lib.ok() ? "" : lib.message());
        library = std::move(lib.value());
        auto created = Session::create(*library, host, PLUGIN_ID_TEXT);
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
        session = std::move(created.value());
        ext = static_cast<const abi::PluginState*>(plugin()->get_extension(plugin(), abi::EXT_STATE));
        EXPECT_NE(ext, nullptr);
    }

    const abi::Plugin* plugin() const { return session->plugin(); }

    // The default chunk of 1 MiB is larger than the blobs saved here, so it does not split their
    // writes.
    std::vector<std::uint8_t> save(std::size_t chunk = 1 << 20) {
        ChunkWriter w(chunk);
        EXPECT_TRUE(ext->save(plugin(), &w.stream));
        return w.bytes;
    }
    bool load(const std::vector<std::uint8_t>& blob, std::size_t chunk = 1 << 20) {
        ChunkReader r(blob, chunk);
        return ext->load(plugin(), &r.stream);
    }
    std::vector<std::string> errors() const { return host.logs(abi::LOG_ERROR); }

    static constexpr const char* PLUGIN_ID_TEXT = LumintropePlugin::PLUGIN_ID;
    // The order matters at the end: members go in reverse, first the session with the instance,
    // then the library with its code, then the host record that both were given.
    lumintrope_host::host::Host host;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Session> session;
    const abi::PluginState* ext = nullptr;
};

using Blob = velloquine_clap_testing::StateBlob;

float default_of(std::size_t i) { return lumintrope::PARAMS[i].default_value; }

// The editor state a fresh instance holds, built the way the instance builds it.
std::vector<state::UiPair> fresh_ui_state() {
    std::vector<float> defaults;
    for (const auto& spec : lumintrope::PARAMS) defaults.push_back(spec.default_value);
    auto bridge = velloquine_bridge::link::bridge_with_frame(defaults, velloquine_bridge::native::RING_CAPACITY,
                                                             LumintropePlugin::ENGINE_FRAME_SIZE);
    // The editor takes over the bridge's editor end; no engine runs here, because the pairs of a
    // fresh editor do not need one.
    auto editor =
        LumintropePlugin::editor_state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
    return editor.ui_state();
}

TEST(LumintropeState, ADefaultSaveHoldsEveryDefaultThenTheZoomThenTheUiState) {
    Instance inst;
    const auto blob = inst.save();
    // 12 bytes of header, 238 times 8 for the parameters, 4 for the zoom and 4 for the count of
    // pairs make 1924, the least a save can have.
    ASSERT_GE(blob.size(), 1924u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "VLQN");
    EXPECT_EQ(u32_at(blob, 4), 3u);
    EXPECT_EQ(u32_at(blob, 8), 238u);
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(u32_at(blob, 12 + 8 * i), i);
        EXPECT_EQ(value_bits_at(blob, i), bits(default_of(i))) << i;
    }
    EXPECT_EQ(zoom_bits(blob), bits(1.0f));

    std::vector<float> defaults;
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) defaults.push_back(default_of(i));
    const auto ui = fresh_ui_state();
    // Encoded anew from a fresh editor state, and compared from byte 1920 on, because the bytes
    // before it were checked field by field above.
    const auto expected = state::encode(lumintrope::PARAMS, defaults, ui, 1.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + 1920, blob.end()),
              std::vector<std::uint8_t>(expected.begin() + 1920, expected.end()));
}

TEST(LumintropeState, SaveLoadSaveGivesTheSameBytesThroughStreamsOfSevenBytes) {
    // Every parameter off its default, a zoom and pairs of every kind the editor restores.
    Blob crafted;
    crafted.header(3, PARAM_COUNT);
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) crafted.entry(i, lumintrope::PARAMS[i].max);
    crafted.f32(1.5f)
        .u32(3)
        .text("preset.name")
        .text("Tar Ribbon")
        .text("preset.comment")
        .text("thick")
        .text("preset.modified")
        .text("1");

    Instance a;
    // With 7 bytes a call, the first read ends after the magic and three bytes of the version, so
    // fields are split between calls and have to be put together.
    ASSERT_TRUE(a.load(crafted.bytes, 7));
    const auto saved = a.save(7);
    // The size of the stream's steps must not show in the saved bytes.
    EXPECT_EQ(saved, a.save());
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(value_bits_at(saved, i), bits(lumintrope::PARAMS[i].max)) << i;
    }
    EXPECT_EQ(zoom_bits(saved), bits(1.5f));

    // A second instance that never saw the crafted blob, so what it saves can come from the loaded
    // bytes alone.
    Instance b;
    ASSERT_TRUE(b.load(saved, 7));
    EXPECT_EQ(b.save(7), saved);
}

TEST(LumintropeState, OlderAndOddBlobsLoadWithDefaultsForWhatTheyLack) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        float p0;  // the value of index 0 afterwards
        float p1;
        float zoom;
    };
    // The blobs hold the maximum of parameter 0 and the minimum of parameter 1, while the start
    // state below holds the opposite ends.
    const float d0 = default_of(0), d1 = default_of(1);
    const float v0 = lumintrope::PARAMS[0].max, v1 = lumintrope::PARAMS[1].min;
    // A parameter that a blob lacks, or gives as NaN, goes to its default and does not keep the
    // start value. The zoom is different: where it is missing or NaN, the 2.0 of the start state
    // stays. A zoom between steps goes to the nearest one, 1.3 to 1.25, and 1.125, halfway between
    // 1.0 and 1.25, goes down to 1.0.
    const Case cases[] = {
        {"version 1", Blob{}.header(1, 2).entry(0, v0).entry(1, v1).bytes, v0, v1, 2.0f},
        {"version 2", Blob{}.header(2, 1).entry(1, v1).f32(1.5f).bytes, d0, v1, 1.5f},
        {"NaN zoom", Blob{}.header(2, 1).entry(0, v0).f32(NaN).bytes, v0, d1, 2.0f},
        {"unknown ids",
         Blob{}.header(3, 3).entry(238, 1.0f).entry(0xFFFFFFFFu, 1.0f).entry(1, v1).f32(1.0f).u32(0).bytes, d0, v1,
         1.0f},
        {"NaN values", Blob{}.header(3, 2).entry(0, NaN).entry(1, v1).f32(1.0f).u32(0).bytes, d0, v1, 1.0f},
        {"trailing bytes", Blob{}.header(3, 1).entry(0, v0).f32(1.0f).u32(0).raw("tail").bytes, v0, d1, 1.0f},
        {"zoom 1.3", Blob{}.header(3, 0).f32(1.3f).u32(0).bytes, d0, d1, 1.25f},
        {"zoom 1.125", Blob{}.header(3, 0).f32(1.125f).u32(0).bytes, d0, d1, 1.0f},
    };
    // Each load starts from a state that differs in every checked field.
    Blob start;
    start.header(3, 2).entry(0, lumintrope::PARAMS[0].min).entry(1, lumintrope::PARAMS[1].max).f32(2.0f).u32(0);
    for (const Case& c : cases) {
        Instance inst;
        ASSERT_TRUE(inst.load(start.bytes));
        ASSERT_TRUE(inst.load(c.blob)) << c.what;
        const auto saved = inst.save();
        EXPECT_EQ(value_bits_at(saved, 0), bits(c.p0)) << c.what;
        EXPECT_EQ(value_bits_at(saved, 1), bits(c.p1)) << c.what;
        // None of the blobs names index 2, so it shows the default in each case.
        EXPECT_EQ(value_bits_at(saved, 2), bits(default_of(2))) << c.what;
        EXPECT_EQ(zoom_bits(saved), bits(c.zoom)) << c.what;
    }
}

TEST(LumintropeState, RefusedBlobsLeaveEveryValueAndTellTheHostWhy) {
    Blob v3;
    v3.header(3, 1).entry(0, 1.0f).f32(1.0f).u32(1).text("preset.name").text("Cellar Door");
    std::vector<std::uint8_t> truncated = v3.bytes;
    // One byte short, in the very last text. The parameters before it are complete, so the case
    // shows that nothing is applied until the whole blob has been read.
    truncated.pop_back();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        const char* detail;
    };
    // Each row gives the exact detail expected on stderr. The bad magic differs from the right one
    // in the case of its last letter.
    const Case cases[] = {
        {"empty stream", {}, "not velloquine state (bad magic)"},
        {"truncated", truncated, "state is truncated"},
        {"bad magic", Blob{}.raw("VLQn").u32(3).u32(0).f32(1.0f).u32(0).bytes, "not velloquine state (bad magic)"},
        {"version 4", Blob{}.header(4, 0).f32(1.0f).u32(0).bytes,
         "state version 4 is newer than this build supports (3)"},
        {"version 0", Blob{}.header(0, 0).f32(1.0f).u32(0).bytes, "state version 0 is not supported"},
    };
    Blob start;
    start.header(3, 1).entry(5, lumintrope::PARAMS[5].max).f32(1.5f).u32(0);
    for (const Case& c : cases) {
        Instance inst;
        ASSERT_TRUE(inst.load(start.bytes));
        const auto before = inst.save();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(inst.load(c.blob)) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("com.tamrixlabs.lumintrope: ") + c.detail + "\n");
        // The host's log gets one general line, while the reason goes to stderr, which is why both
        // are checked.
        EXPECT_EQ(inst.errors(), std::vector<std::string>{"invalid state (details on stderr)"}) << c.what;
        // Comparing whole saves covers the zoom and the editor's pairs as well as the parameters.
        EXPECT_EQ(inst.save(), before) << c.what;
    }
}

TEST(LumintropeState, RandomBlobsNeverCrashTheInstance) {
    Instance inst;
    const auto before = inst.save();
    // A fixed seed gives the same blobs on each run, so a crash can be repeated.
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> blob(std::size_t{1} << 20);
        for (auto& b : blob) b = static_cast<std::uint8_t>(byte(rng));
        if (round > 0) {  // past the magic and version, into the counts
            const auto header = Blob{}.header(static_cast<std::uint32_t>(round + 1), 0).bytes;
            // The first 8 bytes are the magic and the version, so rounds 1 and 2 pass as versions
            // 2 and 3 with random bytes after them. Round 0 stays random from its first byte.
            std::copy(header.begin(), header.begin() + 8, blob.begin());
            if (round == 2) {  // a small count: the entries, the zoom and the pairs are read
                blob[8] = static_cast<std::uint8_t>(byte(rng));
                // The count has its lowest byte first, so clearing the other three keeps it at 255
                // or less and the blob is long enough for all the entries.
                blob[9] = blob[10] = blob[11] = 0;
            }
        }
        ::testing::internal::CaptureStderr();
        (void)inst.load(blob);
        (void)::testing::internal::GetCapturedStderr();
    }
    // Whatever they did, the instance still saves and loads.
    const auto after = inst.save();
    EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "VLQN");
    ASSERT_TRUE(inst.load(before));
    EXPECT_EQ(inst.save(), before);
}

TEST(LumintropeState, AGoodLoadAsksOneRescanOfValuesAndOneFlush) {
    Instance inst;
    ASSERT_TRUE(inst.load(Blob{}.header(3, 1).entry(7, lumintrope::PARAMS[7].max).f32(1.0f).u32(0).bytes));
    const auto records = inst.host.records();
    // One rescan for the whole load, however many values it changed. The instance is not
    // processing here, so it also asks for a flush; the fade test below shows that it does not
    // while blocks are running.
    EXPECT_EQ(records.rescans, std::vector<std::uint32_t>{abi::PARAM_RESCAN_VALUES});
    EXPECT_EQ(records.flush_requests, 1);
}

// Plays an instance block by block on the calling thread, as a host's audio thread would.
struct Player {
    // The instance is held by reference and has to outlive the player, whose destructor still
    // stops and deactivates it.
    explicit Player(Instance& i) : inst(i) {
        const abi::Plugin* p = inst.plugin();
        EXPECT_TRUE(p->activate(p, RATE, 1, BLOCK));
        EXPECT_TRUE(p->start_processing(p));
    }
    ~Player() {
        const abi::Plugin* p = inst.plugin();
        p->stop_processing(p);
        p->deactivate(p);
    }
    // One block of BLOCK frames with the given events; answers the left channel.
    std::vector<float> block(const lumintrope_host::event_list::EventList& events) {
        std::vector<float> left(BLOCK), right(BLOCK);
        float* channels[2] = {left.data(), right.data()};
        abi::AudioBuffer out{};
        out.data32 = channels;
        out.channel_count = 2;
        abi::Process process{};
        // In CLAP a steady time of -1 means that the host has no such clock.
        process.steady_time = -1;
        process.frames_count = BLOCK;
        process.audio_outputs = &out;
        process.audio_outputs_count = 1;
        process.in_events = events.raw();
        process.out_events = &sink;
        EXPECT_EQ(inst.plugin()->process(inst.plugin(), &process), abi::PROCESS_CONTINUE);
        EXPECT_EQ(left, right);  // mono patch: both sides alike
        return left;
    }

    static constexpr double RATE = 48000.0;
    static constexpr std::uint32_t BLOCK = 512;
    Instance& inst;
    // Accepts each event and drops it, so the plug-in can report values without the list ever
    // being full.
    abi::OutputEvents sink{nullptr, [](const abi::OutputEvents*, const abi::EventHeader*) { return true; }};
};

TEST(LumintropeState, ALoadBetweenBlocksFadesTheSoundingNoteOutOverSixMilliseconds) {
    // Two instances fed alike: one gets the load, the other plays on and shows what the note would
    // have been without it.
    Instance loaded, twin;
    const auto blob = loaded.save();  // the same values: only the fade tells them apart
    // Declared after the instances, so both players stop and deactivate before the instances are
    // destroyed.
    Player a(loaded), b(twin);
    lumintrope_host::event_list::EventList note;
    note.note_on(0, 60, 1.0);
    const lumintrope_host::event_list::EventList none;
    const auto first_a = a.block(note);
    // Both have to agree before the load, or the comparison of the next block would mean nothing.
    ASSERT_EQ(first_a, b.block(note));
    ASSERT_GT(*std::max_element(first_a.begin(), first_a.end()), 0.0f);

    ASSERT_TRUE(loaded.load(blob));
    // While processing the blocks hand the loaded values to the host: no flush is asked.
    EXPECT_EQ(loaded.host.records().rescans.size(), 1u);
    EXPECT_EQ(loaded.host.records().flush_requests, 0);
    const auto faded = a.block(none);
    const auto playing = b.block(none);
    constexpr std::size_t FADE = 288;  // 6 ms at 48 kHz
    for (std::size_t n = 0; n < FADE; ++n) {
        // A half cosine from 1 at n = 0 to 0 at n = 287. It divides by 287 and not 288, so that
        // the last sample of the fade is the one that reaches zero.
        const double gain = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) / (FADE - 1));
        EXPECT_NEAR(faded[n], playing[n] * gain, 1e-6) << n;
    }
    // The twin still sounds at the end of the fade, so the zeros checked next come from the fade
    // and not from the note's own wave.
    ASSERT_NE(playing[FADE - 2], 0.0f);
    // Starts with the fade's last sample, 287, and asks for exact zeros up to the end of the
    // block.
    for (std::size_t n = FADE - 1; n < faded.size(); ++n) ASSERT_EQ(faded[n], 0.0f) << n;
    // One block more, to show that the note does not come back once the fade is over.
    const auto after = a.block(none);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace saved_state

}  // namespace
}  // namespace lumintrope_plugin::plugin
