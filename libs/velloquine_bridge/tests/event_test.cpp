/*
 * Checks the 12-byte image of an event made by each builder, copying the whole record so that a
 * moved, resized or unset field shows up as a byte mismatch.
 */
#include "velloquine_bridge/event.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using velloquine_bridge::event::EngineEvent;

std::array<std::uint8_t, 12> bytes_of(const EngineEvent& event) {
    std::array<std::uint8_t, 12> bytes{};
    std::memcpy(bytes.data(), &event, bytes.size());
    return bytes;
}

// The record crosses the ring as its bytes: tag, group, arg and value little-endian.
TEST(EngineEvent, BuildersFillTheWireFields) {
    struct Case {
        EngineEvent event;
        std::array<std::uint8_t, 12> bytes;
    };
    // set_param(0x0102, 1.0f) puts 02 01 at offset 4 and 00 00 80 3F, the bits 0x3F800000, at
    // offset 8. The two bytes of that index differ, so a swapped order cannot pass, and fields a
    // builder does not use must be zero.
    const std::array<Case, 6> cases{{
        {EngineEvent::set_param(0x0102, 1.0f), {0, 0, 0, 0, 0x02, 0x01, 0, 0, 0x00, 0x00, 0x80, 0x3F}},
        {EngineEvent::begin_gesture(237), {1, 0, 0, 0, 237, 0, 0, 0, 0, 0, 0, 0}},
        {EngineEvent::end_gesture(64), {2, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0}},
        {EngineEvent::show_page(3, 0x0201), {3, 0, 3, 0, 0x01, 0x02, 0, 0, 0, 0, 0, 0}},
        {EngineEvent::preset_loaded(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {EngineEvent::marker(), {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(c.event), c.bytes) << "tag " << static_cast<int>(c.event.tag);
    }
    EXPECT_EQ(EngineEvent::show_page(3, 0x0201).page(), 0x0201);
}

}  // namespace
