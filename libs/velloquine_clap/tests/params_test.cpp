/*
 * Checks that host parameter ids are mapped to table positions and that host value events become
 * clamped floats at those positions. ParamIds::make examines a table once and gives either a
 * lookup or a message naming the fault. param_value then takes an event header together with that
 * lookup and the table, so both must describe the same rows in the same order. The last test holds
 * the event path to no heap allocation, for hits and misses alike.
 */
#include "velloquine_clap/params.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "base_testing/alloc_probe.hpp"
#include "clap_glue/events.hpp"
#include "param_spec.hpp"

namespace velloquine_clap::params {
namespace {

namespace abi = clap_glue::abi;

// Ids deliberately unlike the positions, out of order and sparse: a map that confused
// the two would answer the wrong row.
const std::array<std::string_view, 3> MODES{"Saw", "Square", "Sine"};
// Ids 40, 7, 300 and 1 stand at positions 0 to 3. Id 1 is the telling one: it belongs to Pan at
// position 3, but taken for a position it would set Mode.
std::array<ParamSpec, 4> small_table() {
    return {velloquine_clap_testing::spec("Gain", 40, -60.0f, 6.0f), ParamSpec::stepped("Mode", MODES, 0.0f, 7),
            ParamSpec::toggle("Sync", 0.0f, 300), velloquine_clap_testing::spec("Pan", 1, -1.0f, 1.0f)};
}

// The faults tested below concern names and ids, so the range is left as ParamSpec sets it.
ParamSpec named(const char* name, std::uint32_t id) {
    ParamSpec s;
    s.name = name;
    s.id = id;
    return s;
}

// A missing id is reported before a shared one: in the third case A and B share id 5, yet the
// message is about C. One below INVALID_ID is still a usable id, and an empty table is accepted.
TEST(ParamIdsTest, BadTablesAreRefusedWithTheFirstFault) {
    struct Case {
        std::vector<ParamSpec> specs;
        std::string expected;  // empty: accepted
    };
    const std::uint32_t none = abi::INVALID_ID;
    const std::vector<Case> cases = {
        {{named("A", 0), named("B", 1), named("C", 1)}, "params \"B\" and \"C\" share id 1. Param ids must be unique"},
        // Found in sorted order: the lowest shared id, and the lower position named first.
        {{named("A", 9), named("B", 3), named("C", 9), named("D", 3)},
         "params \"B\" and \"D\" share id 3. Param ids must be unique"},
        {{named("A", 5), named("B", 5), named("C", none), named("D", 6)},
         "param 2 (\"C\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and projects "
         "against it"},
        {{named("Only", none)},
         "param 0 (\"Only\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and "
         "projects against it"},
        {{named("A", none - 1), named("B", 0)}, ""},
        {{}, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto ids = ParamIds::make(cases[i].specs);
        if (cases[i].expected.empty()) {
            EXPECT_TRUE(ids.ok());
        } else {
            // Stops the test here if the table was accepted, so that message() is read from a
            // failure alone.
            ASSERT_FALSE(ids.ok());
            EXPECT_EQ(ids.message(), cases[i].expected);
        }
    }
}

TEST(ParamIdsTest, HostIdsFindTheirTablePositions) {
    const auto table = small_table();
    const auto ids = ParamIds::make(table);
    ASSERT_TRUE(ids.ok());
    struct Case {
        abi::Id id;
        std::optional<std::uint32_t> index;
    };
    // The misses are chosen to catch near errors: 0, 2 and 3 are positions in the table but not
    // ids, 301 is one past the largest id, and INVALID_ID must not match any row.
    for (const Case& c :
         {Case{40, 0}, Case{7, 1}, Case{300, 2}, Case{1, 3}, Case{0, std::nullopt}, Case{2, std::nullopt},
          Case{3, std::nullopt}, Case{301, std::nullopt}, Case{abi::INVALID_ID, std::nullopt}}) {
        EXPECT_EQ(ids.value().index(c.id), c.index) << c.id;
    }
}

abi::ParamValueEvent value_event(abi::Id id, double value) {
    return clap_glue::events::param_value_event(0, id, value);
}

TEST(ParamValueTest, HostEventsBecomeClampedValuesAtTheirPositions) {
    const auto table = small_table();
    const auto ids = ParamIds::make(table).value();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        abi::ParamValueEvent event;
        std::optional<ParamValue> expected;
    };
    // Takes the event by value and returns the altered copy, so a case starts from a valid event
    // for Gain and differs from it in just the fields its lambda sets.
    auto with = [](abi::ParamValueEvent e, auto change) {
        change(e);
        return e;
    };
    const std::vector<Case> cases = {
        {"gain by its id", value_event(40, -12.5), ParamValue{0, -12.5f}},
        {"pan: id 1 is position 3, not position 1", value_event(1, 0.25), ParamValue{3, 0.25f}},
        {"above the maximum clamps", value_event(40, 100.0), ParamValue{0, 6.0f}},
        {"below the minimum clamps", value_event(1, -3.0), ParamValue{3, -1.0f}},
        {"stepped rounds half away from zero", value_event(7, 1.5), ParamValue{1, 2.0f}},
        {"toggle rounds", value_event(300, 0.5), ParamValue{2, 1.0f}},
        {"narrowed to f32", value_event(40, 0.1), ParamValue{0, 0.1f}},
        {"+inf lands on the maximum", value_event(40, inf), ParamValue{0, 6.0f}},
        {"-inf lands on the minimum", value_event(40, -inf), ParamValue{0, -60.0f}},
        {"beyond f32's range lands on the bound", value_event(1, -1e300), ParamValue{3, -1.0f}},
        {"NaN is ignored", value_event(40, nan), std::nullopt},
        {"an id no spec carries", value_event(2, 0.5), std::nullopt},
        {"the invalid id", value_event(abi::INVALID_ID, 0.5), std::nullopt},
        {"per-note values set the whole parameter",
         with(value_event(40, -3.0),
              [](abi::ParamValueEvent& e) {
                  e.note_id = 12;
                  e.port_index = 0;
                  e.channel = 3;
                  e.key = 60;
              }),
         ParamValue{0, -3.0f}},
        {"another event space", with(value_event(40, 0.0), [](abi::ParamValueEvent& e) { e.header.space_id = 7; }),
         std::nullopt},
        {"a modulation event",
         with(value_event(40, 0.0), [](abi::ParamValueEvent& e) { e.header.type = abi::EVENT_PARAM_MOD; }),
         std::nullopt},
        {"a record shorter than a value event",
         with(value_event(40, 0.0), [](abi::ParamValueEvent& e) { e.header.size = sizeof(e) - 8; }), std::nullopt},
    };
    for (const Case& c : cases) {
        // The function receives the header alone. Space, type and size must all be right before
        // the rest of the record may be read as a value event, which is what the last three cases
        // test one at a time.
        const auto got = param_value(c.event.header, ids, table);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(ParamValueTest, ReadingAnEventDoesNotAllocate) {
    const auto table = small_table();
    const auto ids = ParamIds::make(table).value();
    const abi::ParamValueEvent known = value_event(300, 1.0);
    const abi::ParamValueEvent unknown = value_event(8, 1.0);
    // Starts after the table, the lookup and the events exist, because building those may
    // allocate.
    base_testing::AllocProbe probe;
    const auto a = param_value(known.header, ids, table);
    const auto b = param_value(unknown.header, ids, table);
    // Read before the other expectations, so that nothing they do can add to the count.
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_TRUE(a.has_value());
    EXPECT_FALSE(b.has_value());
}

}  // namespace
}  // namespace velloquine_clap::params
