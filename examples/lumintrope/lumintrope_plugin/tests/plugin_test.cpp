#include "lumintrope_plugin/plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clap_glue/abi.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_host/session.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_clap/state.hpp"

namespace lumintrope_plugin::plugin {
namespace {

namespace abi = clap_glue::abi;
namespace state = velloquine_clap::state;
using lumintrope_host::library::PluginLibrary;
using lumintrope_host::session::Session;

constexpr std::size_t PARAM_COUNT = 238;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// The value of table index i in a version-3 blob of this product (ids are positions).
std::uint32_t value_bits_at(const std::vector<std::uint8_t>& blob, std::size_t i) { return u32_at(blob, 16 + 8 * i); }
std::uint32_t zoom_bits(const std::vector<std::uint8_t>& blob) { return u32_at(blob, 12 + 8 * PARAM_COUNT); }

// Host streams that move at most `chunk` bytes per call.
struct ChunkWriter {
    explicit ChunkWriter(std::size_t c) : chunk(c) {}
    std::size_t chunk;
    std::vector<std::uint8_t> bytes;
    abi::OStream stream{this, &write};
    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkWriter*>(s->ctx);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->chunk));
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), b, b + n);
        return static_cast<std::int64_t>(n);
    }
};

struct ChunkReader {
    ChunkReader(const std::vector<std::uint8_t>& b, std::size_t c) : bytes(b), chunk(c) {}
    const std::vector<std::uint8_t>& bytes;
    std::size_t chunk;
    std::size_t pos = 0;
    abi::IStream stream{this, &read};
    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<ChunkReader*>(s->ctx);
        const std::size_t left = self->bytes.size() - self->pos;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({size, left, self->chunk}));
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

    std::vector<std::uint8_t> save(std::size_t chunk = 1 << 20) {
        ChunkWriter w(chunk);
        EXPECT_TRUE(ext->save(plugin(), &w.stream));
        return w.bytes;
    }
    bool load(const std::vector<std::uint8_t>& blob, std::size_t chunk = 1 << 20) {
        ChunkReader r(blob, chunk);
        return ext->load(plugin(), &r.stream);
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : host.records().logs) {
            if (l.severity == abi::LOG_ERROR) out.push_back(l.message);
        }
        return out;
    }

    static constexpr const char* PLUGIN_ID_TEXT = LumintropePlugin::PLUGIN_ID;
    lumintrope_host::host::Host host;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Session> session;
    const abi::PluginState* ext = nullptr;
};

// A blob written field by field.
struct Blob {
    std::vector<std::uint8_t> bytes;
    Blob& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Blob& u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Blob& u32(std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    Blob& f32(float v) { return u32(bits(v)); }
    Blob& text(std::string_view s) { return u16(static_cast<std::uint16_t>(s.size())).raw(s); }
    Blob& header(std::uint32_t version, std::uint32_t count) { return raw("VLQN").u32(version).u32(count); }
    Blob& entry(std::uint32_t id, float value) { return u32(id).f32(value); }
};

float default_of(std::size_t i) { return lumintrope::PARAMS[i].default_value; }

// The editor state a fresh instance holds, built the way the instance builds it.
std::vector<state::UiPair> fresh_ui_state() {
    std::vector<float> defaults;
    for (const auto& spec : lumintrope::PARAMS) defaults.push_back(spec.default_value);
    auto bridge = velloquine_bridge::link::bridge_with_frame(defaults, velloquine_bridge::native::RING_CAPACITY,
                                                             LumintropePlugin::ENGINE_FRAME_SIZE);
    auto editor =
        LumintropePlugin::editor_state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)));
    return editor.ui_state();
}

TEST(LumintropeState, ADefaultSaveHoldsEveryDefaultThenTheZoomThenTheUiState) {
    Instance inst;
    const auto blob = inst.save();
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
    const auto expected = state::encode(lumintrope::PARAMS, defaults, ui, 1.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + 1920, blob.end()),
              std::vector<std::uint8_t>(expected.begin() + 1920, expected.end()));
}

TEST(LumintropeState, SaveLoadSaveGivesTheSameBytesThroughStreamsOfSevenBytes) {
    // Every parameter off its default, a zoom and pairs of every kind the editor restores.
    Blob crafted;
    crafted.header(3, PARAM_COUNT);
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) crafted.entry(i, lumintrope::PARAMS[i].max);
    crafted.f32(1.5f).u32(3).text("preset.name").text("Tar Ribbon").text("preset.comment").text("thick").text(
        "preset.modified").text("1");

    Instance a;
    ASSERT_TRUE(a.load(crafted.bytes, 7));
    const auto saved = a.save(7);
    EXPECT_EQ(saved, a.save());
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(value_bits_at(saved, i), bits(lumintrope::PARAMS[i].max)) << i;
    }
    EXPECT_EQ(zoom_bits(saved), bits(1.5f));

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
    const float d0 = default_of(0), d1 = default_of(1);
    const float v0 = lumintrope::PARAMS[0].max, v1 = lumintrope::PARAMS[1].min;
    const Case cases[] = {
        {"version 1", Blob{}.header(1, 2).entry(0, v0).entry(1, v1).bytes, v0, v1, 2.0f},
        {"version 2", Blob{}.header(2, 1).entry(1, v1).f32(1.5f).bytes, d0, v1, 1.5f},
        {"NaN zoom", Blob{}.header(2, 1).entry(0, v0).f32(NaN).bytes, v0, d1, 2.0f},
        {"unknown ids", Blob{}.header(3, 3).entry(238, 1.0f).entry(0xFFFFFFFFu, 1.0f).entry(1, v1).f32(1.0f).u32(0).bytes,
         d0, v1, 1.0f},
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
        EXPECT_EQ(value_bits_at(saved, 2), bits(default_of(2))) << c.what;
        EXPECT_EQ(zoom_bits(saved), bits(c.zoom)) << c.what;
    }
}

TEST(LumintropeState, RefusedBlobsLeaveEveryValueAndTellTheHostWhy) {
    Blob v3;
    v3.header(3, 1).entry(0, 1.0f).f32(1.0f).u32(1).text("preset.name").text("Cellar Door");
    std::vector<std::uint8_t> truncated = v3.bytes;
    truncated.pop_back();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        const char* detail;
    };
    const Case cases[] = {
        {"empty stream", {}, "not velloquine state (bad magic)"},
        {"truncated", truncated, "state is truncated"},
        {"bad magic", Blob{}.raw("VLQn").u32(3).u32(0).f32(1.0f).u32(0).bytes, "not velloquine state (bad magic)"},
        {"version 4", Blob{}.header(4, 0).f32(1.0f).u32(0).bytes, "state version 4 is newer than this build supports (3)"},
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
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("com.tamrixlabs.lumintrope: ") + c.detail + "\n");
        EXPECT_EQ(inst.errors(), std::vector<std::string>{"invalid state (details on stderr)"}) << c.what;
        EXPECT_EQ(inst.save(), before) << c.what;
    }
}

TEST(LumintropeState, RandomBlobsNeverCrashTheInstance) {
    Instance inst;
    const auto before = inst.save();
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> blob(std::size_t{1} << 20);
        for (auto& b : blob) b = static_cast<std::uint8_t>(byte(rng));
        if (round > 0) {  // past the magic and version, into the counts
            const auto header = Blob{}.header(static_cast<std::uint32_t>(round + 1), 0).bytes;
            std::copy(header.begin(), header.begin() + 8, blob.begin());
            if (round == 2) {  // a small count: the entries, the zoom and the pairs are read
                blob[8] = static_cast<std::uint8_t>(byte(rng));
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
    EXPECT_EQ(records.rescans, std::vector<std::uint32_t>{abi::PARAM_RESCAN_VALUES});
    EXPECT_EQ(records.flush_requests, 1);
}

}  // namespace
}  // namespace lumintrope_plugin::plugin
