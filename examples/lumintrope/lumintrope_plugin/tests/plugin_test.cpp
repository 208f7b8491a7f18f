// The product's instance as hosts meet it: through this project's host, and through an
// independent host's plug-in scanner.
#include "lumintrope_plugin/plugin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clap_glue/abi.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_engine/synth.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_host/session.hpp"
#include "testing/alloc_probe.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_clap/link.hpp"

namespace lumintrope_plugin::plugin {
namespace {

namespace abi = clap_glue::abi;
namespace fs = std::filesystem;
using lumintrope_host::host::Host;
using lumintrope_host::library::PluginLibrary;
using lumintrope_host::session::Session;

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The product loaded through the host library, with one instance inited.
struct Loaded {
    std::unique_ptr<PluginLibrary> lib;
    Host host;
    std::unique_ptr<Session> session;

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
    std::vector<std::string> logs(std::int32_t severity) const {
        std::vector<std::string> out;
        for (const auto& l : host.records().logs) {
            if (l.severity == severity) out.push_back(l.message);
        }
        return out;
    }

    static constexpr const char* PLUGIN_ID_TEXT = LumintropePlugin::PLUGIN_ID;
};

TEST(LumintropeInstanceTest, AnswersParamsNotePortsAudioPortsAndLatencyAndNothingElse) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    EXPECT_EQ(l.session->extensions(), (std::vector<std::string>{abi::EXT_PARAMS, abi::EXT_NOTE_PORTS,
                                                                 abi::EXT_AUDIO_PORTS, abi::EXT_LATENCY}));
    for (const char* id : {"clap.log", "clap.render", "", "clap.note-ports.draft", "clap.audio-ports-config",
                           "clap.latenc"}) {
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
    EXPECT_EQ(a.in_place_pair, abi::INVALID_ID);

    // Ports that do not exist: refused, the record untouched.
    struct Case {
        std::uint32_t index;
        bool is_input;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{7, true}}) {
        abi::NotePortInfo untouched{};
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
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512));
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
    EXPECT_EQ(l.logs(abi::LOG_ERROR), (std::vector<std::string>{"start_processing: not active",
                                                                "stop_processing: not active", "reset: not active"}));
}

TEST(LumintropeInstanceTest, DestroyedWhileActiveAndProcessing) {
    Loaded l;
    ASSERT_NE(l.session, nullptr);
    const abi::Plugin* p = l.plugin();
    ASSERT_TRUE(p->activate(p, 96000.0, 32, 32));
    ASSERT_TRUE(p->start_processing(p));
    l.session.reset();  // the sanitizers watch what the instance leaves behind
    EXPECT_TRUE(l.logs(abi::LOG_ERROR).empty());
}

// The preset folder lives under HOME; without one, or with an empty one, the instance
// still starts (its editor keeps presets in memory).
TEST(LumintropeInstanceTest, StartsWithoutHomeAndWithAnEmptyHome) {
    const fs::path home = fs::temp_directory_path() / ("lumintrope-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string host = quote(LUMINTROPE_HOST_EXE) + " " + quote(LUMINTROPE_CLAP_PATH) + " --info";
    for (const std::string& env : {std::string("env -u HOME "), "env HOME=" + quote(home.string()) + " "}) {
        const std::string out = run(env + host + " 2>&1; echo status=$?");
        EXPECT_NE(out.find("instance: com.tamrixlabs.lumintrope\n"), std::string::npos) << env << out;
        EXPECT_NE(out.find("status=0\n"), std::string::npos) << env << out;
    }
    EXPECT_TRUE(fs::is_empty(home));
    fs::remove_all(home);
}

TEST(LumintropeInstanceTest, TheHostShowsThePortsAndRendersThroughTheInstance) {
    const fs::path dir = fs::temp_directory_path() / ("lumintrope-render-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out = run(quote(LUMINTROPE_HOST_EXE) + " " + quote(LUMINTROPE_CLAP_PATH) +
                                " --info --render " + quote((dir / "out.wav").string()) +
                                " --seconds 0.1 2>&1; echo status=$?");
    for (const char* line : {"extensions: clap.params clap.note-ports clap.audio-ports clap.latency",
                             "audio_out[0]: id=0 name=\"main\" channels=2 type=stereo main",
                             "note_in[0]: id=0 name=\"notes\" dialects=3 preferred=1", "latency: 0",
                             "frames=4800 rate=48000 output_events=0", "status=0"}) {
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    }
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
    const std::string exe = scanner.substr(0, scanner.find('\n'));
    const fs::path clap = fs::absolute(LUMINTROPE_CLAP_PATH);
    // A sanitized plug-in needs its runtime loaded ahead of the scanner's own libraries.
    const std::string preload = LUMINTROPE_SANITIZER_RUNTIME;
    const std::string env = preload.empty() ? "" : "env LD_PRELOAD=" + quote(preload) + " ASAN_OPTIONS=detect_leaks=0 ";
    const std::string out =
        run("echo " + quote("CLAP:" + clap.string()) + " | " + env + "timeout 60 " + quote(exe) + " 2>/dev/null");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].rfind("CLAP|Lumintrope|0:2|1:0|238:0|", 0), 0u) << lines[0];
}

// The shell's link driving the product's own engine: what the editor sends ends up in
// the engine's patch, through every road (events, overflow, full load), and none of
// them allocates on the audio thread.
TEST(RealEngineLinkTest, EditorValuesReachTheEnginesPatchOnEveryRoad) {
    using velloquine_bridge::event::EngineEvent;
    using Patch = lumintrope_engine::synth::Patch;
    constexpr std::size_t N = lumintrope::PARAM_COUNT;
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) values[i] = lumintrope::PARAMS[i].default_value;
    auto bridge = velloquine_bridge::link::bridge_with_frame(values, velloquine_bridge::native::RING_CAPACITY,
                                                             LumintropePlugin::ENGINE_FRAME_SIZE);
    velloquine_clap::link::Link link(std::move(bridge.engine));
    auto made = LumintropePlugin::Engine::make(48000.0f);
    ASSERT_TRUE(made.ok());
    LumintropePlugin::Engine engine = std::move(made.value());
    for (std::uint32_t i = 0; i < N; ++i) engine.set_param(i, values[i]);
    engine.reset();
    std::vector<std::uint8_t> host_events;
    host_events.reserve(64 * 1024);
    abi::OutputEvents out{&host_events, [](const abi::OutputEvents* l, const abi::EventHeader* e) {
                              auto* bytes = static_cast<std::vector<std::uint8_t>*>(l->ctx);
                              const auto* b = reinterpret_cast<const std::uint8_t*>(e);
                              bytes->insert(bytes->end(), b, b + e->size);
                              return true;
                          }};
    auto block = [&] {
        base::testing::AllocProbe probe;
        link.ui_to_host(lumintrope::PARAMS, clap_glue::events::OutputEventList(&out), engine);
        EXPECT_EQ(probe.count(), 0u);
    };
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
    EXPECT_EQ(host_events.size(), 20u + 56u + 56u + 20u);

    // More edits than the ring holds: the overflow resends every value.
    for (std::size_t k = 0; k < 1500; ++k) edit(k % N, static_cast<float>(k % 7) / 7.0f);
    block();
    EXPECT_EQ(engine.patch(), Patch::from_values(values));

    // A full load: the engine reloads with every value.
    for (std::size_t i = 0; i < N; ++i) values[i] = lumintrope::PARAMS[i].denormalize(static_cast<float>(i % 5) / 4.0f);
    bridge.ui.load(values);
    block();
    EXPECT_EQ(engine.patch(), Patch::from_values(values));
    EXPECT_EQ(engine.reload_state(), lumintrope_engine::bridge::ReloadState::Pending);
}

}  // namespace
}  // namespace lumintrope_plugin::plugin
