/*
 * Checks that a factory made from one descriptor and one creator function offers just that
 * descriptor and runs the creator only for a matching id and an acceptable host. Requests go
 * through the factory's own function table, as a host would make them. The stub creator hands out
 * one static plugin and counts its calls in a global, which shows whether a refusal came before
 * the creator ran.
 */
#include "clap_glue/factory.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/error.hpp"

namespace clap_glue::factory {
namespace {

const char* const FEATURES[] = {"instrument", nullptr};
const abi::PluginDescriptor DESCRIPTOR{abi::VERSION, "com.example.thing", "Thing", "Example", "", "", "", "1.0.0", "",
                                       FEATURES};

abi::Plugin made{};
int creations = 0;
bool creator_throws = false;

const abi::Plugin* creator(const abi::Host*, const abi::PluginDescriptor* descriptor) {
    if (creator_throws) base::error::fail("no instance");
    ++creations;
    // Keeps the descriptor it was given, so the table test can see which one the factory passed
    // on.
    made.desc = descriptor;
    return &made;
}

abi::Host host_of_version(abi::Version v) {
    abi::Host h{};
    h.clap_version = v;
    return h;
}

TEST(SingleFactoryTest, OffersOneDescriptor) {
    SingleFactory f(&DESCRIPTOR, &creator);
    const abi::PluginFactory* t = f.factory();
    EXPECT_EQ(t->get_plugin_count(t), 1u);
    EXPECT_EQ(t->get_plugin_descriptor(t, 0), &DESCRIPTOR);
    EXPECT_EQ(t->get_plugin_descriptor(t, 1), nullptr);
    // The largest index, which a comparison in signed 32-bit arithmetic would take for -1 and let
    // through.
    EXPECT_EQ(t->get_plugin_descriptor(t, 0xFFFFFFFFu), nullptr);
}

TEST(SingleFactoryTest, CreatesOnlyForTheExactIdAndACompatibleHost) {
    struct Case {
        const char* name;
        abi::Version host_version;
        bool null_host;
        const char* id;
        bool created;
    };
    // The version rows turn on the major number: 0.9.9 is refused despite its high minor number,
    // while 1.0.0 and 2.0.0 are accepted.
    const std::vector<Case> cases = {
        {"exact id", {1, 2, 2}, false, "com.example.thing", true},
        {"older compatible host", {1, 0, 0}, false, "com.example.thing", true},
        {"newer host", {2, 0, 0}, false, "com.example.thing", true},
        {"host before 1.0", {0, 9, 9}, false, "com.example.thing", false},
        {"null host", {1, 2, 2}, true, "com.example.thing", false},
        {"null id", {1, 2, 2}, false, nullptr, false},
        {"one character changed", {1, 2, 2}, false, "com.example.thinG", false},
        {"one character more", {1, 2, 2}, false, "com.example.things", false},
        {"one character fewer", {1, 2, 2}, false, "com.example.thin", false},
        {"empty id", {1, 2, 2}, false, "", false},
    };
    SingleFactory f(&DESCRIPTOR, &creator);
    const abi::PluginFactory* t = f.factory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        creations = 0;
        abi::Host h = host_of_version(c.host_version);
        const abi::Plugin* p = t->create_plugin(t, c.null_host ? nullptr : &h, c.id);
        EXPECT_EQ(p != nullptr, c.created);
        EXPECT_EQ(creations, c.created ? 1 : 0);
        if (p != nullptr) {
            EXPECT_EQ(p->desc, &DESCRIPTOR);
        }
    }
}

TEST(SingleFactoryTest, AThrowingCreatorGivesNull) {
    SingleFactory f(&DESCRIPTOR, &creator);
    const abi::PluginFactory* t = f.factory();
    abi::Host h = host_of_version(abi::VERSION);
    creator_throws = true;
    EXPECT_EQ(t->create_plugin(t, &h, "com.example.thing"), nullptr);
    // This flag is global and no fixture resets it; left set, it would make creations in later
    // tests fail.
    creator_throws = false;
}

}  // namespace
}  // namespace clap_glue::factory
