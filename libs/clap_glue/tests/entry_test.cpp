/*
 * Plays the call orders a host may make against an EntryHolder and checks its reference count, its
 * built part and its fault state. The part it builds reports constructions and destructions to one
 * global tally, which the fixture clears before each test and the table test clears again for each
 * row. A flag in that tally makes the part's constructor throw, which stages a failed build.
 */
#include "clap_glue/entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace clap_glue::entry {
namespace {

struct Counts {
    int built = 0;
    int destroyed = 0;
    bool throw_on_build = false;
};
Counts counts;

struct Built {
    abi::PluginFactory table{};
    Built() {
        // Throws before the count rises, so a failed build leaves built at 0; the destructor does
        // not run for an object whose constructor threw, so destroyed stays put too.
        if (counts.throw_on_build) base::error::fail("building failed");
        ++counts.built;
    }
    ~Built() { ++counts.destroyed; }
    const abi::PluginFactory* factory() const { return &table; }
};

class EntryHolderTest : public ::testing::Test {
protected:
    void SetUp() override { counts = Counts{}; }
};

// One step of a host's calls: 'i' init, 'd' deinit, 'f' get_factory with the right id,
// 'x' get_factory with a wrong id.
struct LifecycleCase {
    const char* name;
    std::string steps;
    bool built;
    std::uint64_t count;
    int constructions;
    int destructions;
};

TEST_F(EntryHolderTest, ReferenceCountingFollowsTheHostsCalls) {
    // Traced for "idi": the first init builds, deinit drops the count to 0 and destroys, the
    // second init builds anew, hence count 1, two constructions and one destruction.
    const std::vector<LifecycleCase> cases = {
        {"factory before init builds", "f", true, 1, 1, 0},
        {"factory before init, then deinit destroys", "fd", false, 0, 1, 1},
        {"init init deinit keeps the built part", "iid", true, 1, 1, 0},
        {"init init deinit deinit destroys", "iidd", false, 0, 1, 1},
        {"deinit on nothing does nothing", "d", false, 0, 0, 0},
        {"extra deinit after release does nothing", "idd", false, 0, 1, 1},
        {"a wrong factory id still builds", "x", true, 1, 1, 0},
        {"factory after init adds no reference", "ifd", false, 0, 1, 1},
        {"init after release builds again", "idi", true, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        counts = Counts{};
        {
            // The checks stay inside the holder's scope, so they see what the steps did and not
            // what the holder's own end adds.
            EntryHolder<Built> holder;
            for (char step : c.steps) {
                switch (step) {
                    case 'i': EXPECT_TRUE(holder.init()); break;
                    case 'd': holder.deinit(); break;
                    case 'f': EXPECT_NE(holder.get_factory(abi::PLUGIN_FACTORY_ID), nullptr); break;
                    // One character short: the answer is null, yet the row for this step expects
                    // the part to be built.
                    case 'x': EXPECT_EQ(holder.get_factory("clap.plugin-factor"), nullptr); break;
                }
            }
            const HolderState s = holder.state();
            EXPECT_FALSE(s.faulted);
            EXPECT_EQ(s.built, c.built);
            EXPECT_EQ(s.count, c.count);
            EXPECT_EQ(counts.built, c.constructions);
            EXPECT_EQ(counts.destroyed, c.destructions);
        }
    }
}

TEST_F(EntryHolderTest, OnlyTheExactFactoryIdIsAnswered) {
    EntryHolder<Built> holder;
    ASSERT_TRUE(holder.init());
    const void* factory = holder.get_factory("clap.plugin-factory");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(holder.get_factory(nullptr), nullptr);
    for (const char* id :
         {"", "clap.plugin-factor", "clap.plugin-factoryx", "clap.plugin-factorY", "Clap.plugin-factory",
          "clap.plugin-factory ", " clap.plugin-factory", "clap.preset-discovery-factory"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(holder.get_factory(id), nullptr);
    }
    EXPECT_EQ(holder.get_factory("clap.plugin-factory"), factory);
    // The single reference is the one from init; the lookups above took none, matched or refused.
    EXPECT_EQ(holder.state().count, 1u);
}

TEST_F(EntryHolderTest, AFaultWhileBuildingRefusesEveryLaterCall) {
    EntryHolder<Built> holder;
    // Set after the holder exists and still in time: the part is built by the first call, not by
    // the holder's constructor.
    counts.throw_on_build = true;
    EXPECT_FALSE(holder.init());
    EXPECT_TRUE(holder.state().faulted);

    counts.throw_on_build = false;  // even a build that would now succeed is not tried
    EXPECT_FALSE(holder.init());
    EXPECT_EQ(holder.get_factory(abi::PLUGIN_FACTORY_ID), nullptr);
    holder.deinit();
    const HolderState s = holder.state();
    EXPECT_TRUE(s.faulted);
    EXPECT_FALSE(s.built);
    EXPECT_EQ(counts.built, 0);
}

TEST_F(EntryHolderTest, AFaultingFirstGetFactoryFaultsTheHolder) {
    EntryHolder<Built> holder;
    counts.throw_on_build = true;
    // With no init before it, this call does the building itself, so the exception must be turned
    // into null here as well.
    EXPECT_EQ(holder.get_factory(abi::PLUGIN_FACTORY_ID), nullptr);
    EXPECT_TRUE(holder.state().faulted);
    EXPECT_FALSE(holder.init());
}

}  // namespace
}  // namespace clap_glue::entry
