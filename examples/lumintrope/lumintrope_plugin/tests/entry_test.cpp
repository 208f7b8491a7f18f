/*
 * Checks the plug-in's exported entry point, its factory and its descriptor from two sides. Some
 * tests open the built module file as a host does and call init, get_factory and deinit through
 * it; others call the same entry functions linked into the test program, where the holder's
 * reference count can be read. Init and deinit calls have to balance, because the holder's built
 * part stays alive as long as one reference is left. The reload and host-info tests start separate
 * programs and check the text they print.
 */
#include "lumintrope_plugin/entry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine/plugin_ui.hpp"

namespace lumintrope_plugin::entry {
namespace {

namespace abi = clap_glue::abi;
using lumintrope_host::library::PluginLibrary;

// A failed open is recorded here but does not end the calling test, so the result is null and each
// caller asserts on it before going on.
std::unique_ptr<PluginLibrary> open_clap() {
    auto lib = PluginLibrary::open(LUMINTROPE_CLAP_PATH);
    EXPECT_TRUE(lib.ok()) << (lib.ok() ? "" : lib.message());
    return lib.ok() ? std::move(lib.value()) : nullptr;
}

using testing::run;

TEST(LumintropeClapTest, ExportsOnlyTheEntryAtVersion122) {
    auto lib = open_clap();
    ASSERT_NE(lib, nullptr);
    const abi::Version v = lib->entry().clap_version;
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 2u);
    EXPECT_EQ(v.revision, 2u);
    // The third column of nm is the symbol name. Comparing the whole output means that one more
    // exported symbol fails the test just as a missing clap_entry does.
    EXPECT_EQ(run(std::string("nm -D --defined-only '") + LUMINTROPE_CLAP_PATH + "' | awk '{print $3}'"),
              "clap_entry\n");
}

TEST(LumintropeClapTest, GetFactoryAnswersOnlyThePluginFactory) {
    auto lib = open_clap();
    ASSERT_NE(lib, nullptr);
    const abi::PluginEntry& e = lib->entry();
    ASSERT_TRUE(e.init(LUMINTROPE_CLAP_PATH));
    EXPECT_NE(e.get_factory("clap.plugin-factory"), nullptr);
    EXPECT_EQ(e.get_factory(nullptr), nullptr);
    // The first four ids miss the real one by an added letter, a dropped letter, a changed last
    // letter and a changed case, so a prefix match or a comparison that ignores case would be
    // caught.
    for (const char* id : {"clap.plugin-factoryx", "clap.plugin-factor", "clap.plugin-factorz", "clap.plugin-Factory",
                           "", "clap.preset-discovery-factory"}) {
        EXPECT_EQ(e.get_factory(id), nullptr) << id;
    }
    e.deinit();
}

TEST(LumintropeClapTest, OneDescriptorWithTheProductsTexts) {
    auto lib = open_clap();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(lib->init().ok());
    const abi::PluginFactory* f = lib->plugin_factory();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->get_plugin_count(f), 1u);
    // With one plug-in, index 1 is the first index past the end and has to give null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const abi::PluginDescriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "com.tamrixlabs.lumintrope");
    EXPECT_STREQ(d->name, "Lumintrope");
    EXPECT_STREQ(d->vendor, "Tamrix Labs");
    EXPECT_STREQ(d->version, "0.1.7");
    // Unused texts have to be empty strings and not null pointers, since a host may read them
    // without a check.
    for (const char* empty : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty, "");
    }
    std::vector<std::string> features;
    // The feature list has no count; a null pointer ends it.
    for (const char* const* p = d->features; *p != nullptr; ++p) features.emplace_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
}

TEST(LumintropeClapTest, CreatePluginRefusesWrongRequestsWithoutCrashing) {
    auto lib = open_clap();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(lib->init().ok());
    const abi::PluginFactory* f = lib->plugin_factory();
    ASSERT_NE(f, nullptr);
    lumintrope_host::host::Host host;
    // A copy of the working host record with just the version changed, so a refusal can come from
    // nothing but the version.
    abi::Host old_host = *host.raw();
    old_host.clap_version = abi::Version{0, 9, 0};
    struct Case {
        const abi::Host* host;
        const char* id;
    };
    // The ids are wrong in the last letter, too long, too short and null. The last two cases use
    // the right id with a null host and with the old host.
    for (const Case& c : {Case{host.raw(), "com.tamrixlabs.lumintropf"}, Case{host.raw(), "com.tamrixlabs.lumintrope2"},
                          Case{host.raw(), "com.tamrixlabs.lumintrop"}, Case{host.raw(), nullptr},
                          Case{nullptr, "com.tamrixlabs.lumintrope"}, Case{&old_host, "com.tamrixlabs.lumintrope"}}) {
        EXPECT_EQ(f->create_plugin(f, c.host, c.id), nullptr) << (c.id != nullptr ? c.id : "(null)");
    }
}

TEST(LumintropeClapTest, InitInitDeinitDeinitThroughTheExportedEntry) {
    auto lib = open_clap();
    ASSERT_NE(lib, nullptr);
    const abi::PluginEntry& e = lib->entry();
    ASSERT_TRUE(e.init(LUMINTROPE_CLAP_PATH));
    // The second init raises the count to two, so the first deinit below must not release
    // anything.
    ASSERT_TRUE(e.init(LUMINTROPE_CLAP_PATH));
    e.deinit();
    const void* factory = e.get_factory("clap.plugin-factory");
    ASSERT_NE(factory, nullptr);  // one reference left: still built
    e.deinit();
    e.deinit();  // one more than the inits: nothing happens
    // A factory asked for before any init builds the part again, and a deinit releases it.
    ASSERT_NE(e.get_factory("clap.plugin-factory"), nullptr);
    e.deinit();
}

// The same holder, linked in: its count and built part follow the host's calls.
TEST(EntryHolderStateTest, ReferenceCountFollowsTheEntryCalls) {
    // The holder is shared by the whole test program, so this start condition holds when earlier
    // users have balanced their init and deinit calls.
    ASSERT_FALSE(state().built);
    ASSERT_NE(get_factory("clap.plugin-factory"), nullptr);
    // Asking for the factory with nothing built takes a reference of its own, and it takes one
    // deinit to give it back.
    EXPECT_EQ(state().count, 1u);
    deinit();
    EXPECT_FALSE(state().built);

    ASSERT_TRUE(init(nullptr));
    ASSERT_TRUE(init(nullptr));
    deinit();
    EXPECT_TRUE(state().built);
    EXPECT_EQ(state().count, 1u);
    deinit();
    EXPECT_FALSE(state().built);
    EXPECT_FALSE(state().faulted);
}

TEST(DefinitionTest, TheDefinitionRecordAgreesWithTheDescriptor) {
    const auto& ui = plugin::LumintropePlugin::definition();
    const abi::PluginDescriptor d = make_descriptor();
    EXPECT_STREQ(ui.name, d.name);
    EXPECT_STREQ(ui.vendor, d.vendor);
    EXPECT_STREQ(ui.version, d.version);
    EXPECT_STREQ(ui.plugin_id, d.id);
    // This compares the two addresses: the definition and the descriptor have to share one feature
    // array, not just equal texts.
    EXPECT_EQ(ui.features, d.features);
    EXPECT_EQ(velloquine::plugin_ui::features(ui).size(), 3u);
    EXPECT_EQ(ui.params.size(), 238u);
    EXPECT_EQ(ui.presets.size(), 34u);
    EXPECT_EQ(ui.engine_frame_size, 1574u);
    // The faceplate comes drawn for the scales 1, 1.5 and 2, and the window's source serves it
    // at its native size.
    ASSERT_NE(ui.faceplate, nullptr);
    ASSERT_EQ(ui.faceplate->variants.size(), 3u);
    EXPECT_EQ(ui.faceplate->variants[0].scale, 1.0f);
    EXPECT_EQ(ui.faceplate->variants[1].scale, 1.5f);
    EXPECT_EQ(ui.faceplate->variants[2].scale, 2.0f);
    const auto raster = ui.raster();
    EXPECT_EQ(raster->size(), (std::array<float, 2>{1120.0f, 570.0f}));
    // At scale 1.5 the native 1120 by 570 becomes 1680 by 855 pixels.
    const auto& image = raster->faceplate(1.5f);
    EXPECT_EQ(image.width(), 1680u);
    EXPECT_EQ(image.height(), 855u);
}

// A host that rescans its plug-ins loads and unloads the module again and again in one
// process. It runs in a process of its own, so that this test program's own load does not
// keep the module in, and without the address sanitizer's quarantine, whose held blocks
// would pass for growth.
TEST(LumintropeClapTest, TwoHundredLoadsAndUnloadsInOneProcessKeepItsMemoryFlat) {
    constexpr int CYCLES = 200;
    constexpr int WARMUP = 20;
    const std::string out = run("ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0 " +
                                testing::quote(LUMINTROPE_RELOAD_EXE) + " " + testing::quote(LUMINTROPE_CLAP_PATH) +
                                " " + std::to_string(CYCLES) + " " + std::to_string(WARMUP) + " 2>&1; echo status=$?");
    long warm = 0;
    long end = 0;
    char mapped[8] = {};
    ASSERT_NE(out.find("\nstatus=0\n"), std::string::npos) << out;
    // The width of 7 in the format leaves room for the terminating zero in the 8-byte buffer.
    ASSERT_EQ(std::sscanf(out.c_str(), "rss %ld %ld mapped %7s", &warm, &end, mapped), 3) << out;
    // An unload used to leave about 12 KB behind (far more under the sanitizers): over the
    // 180 cycles after the warm-up that is more than 2 MB.
    EXPECT_LT(end - warm, 1024L * 1024) << out;
    EXPECT_STREQ(mapped, "yes") << "the module stays mapped after its last close";
}

TEST(LumintropeHostInfoTest, TheHostPrintsEntryFactoryAndDescriptor) {
    const std::string out = run(std::string("'") + LUMINTROPE_HOST_EXE + "' '" + LUMINTROPE_CLAP_PATH +
                                "' --info 2>/dev/null; echo status=$?");
    for (const char* line :
         {"entry.clap_version: 1.2.2", "factory: clap.plugin-factory", "plugins: 1",
          "descriptor.id: com.tamrixlabs.lumintrope", "descriptor.name: Lumintrope", "descriptor.vendor: Tamrix Labs",
          "descriptor.version: 0.1.7", "descriptor.url: ", "descriptor.description: ",
          "descriptor.features: instrument synthesizer stereo", "status=0"}) {
        // The added line break pins the end of the line, so "descriptor.url: " matches just when
        // nothing follows the space.
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    }
}

}  // namespace
}  // namespace lumintrope_plugin::entry
