#pragma once
// The record the editor sends to the engine through the event ring. It is copied
// through a lock-free ring, so it stays a fixed-size, trivially copyable struct whose
// in-memory layout (on the little-endian targets we build for) is the wire layout:
// tag u16, group u16, arg u32, value f32.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace velloquine_bridge::event {

enum class EventTag : std::uint16_t {
    SetParam = 0,      // parameter `arg` takes `value`
    BeginGesture = 1,  // the editor starts a gesture on parameter `arg`
    EndGesture = 2,    // the editor ends the gesture on parameter `arg`
    ShowPage = 3,      // page group `group` now shows the page in the low 16 bits of `arg`
    PresetLoaded = 4,  // the editor loaded a preset; the engine reloads
    Marker = 5,        // ends a drain; this product sends none
};

struct EngineEvent {
    EventTag tag = EventTag::Marker;
    std::uint16_t group = 0;
    std::uint32_t arg = 0;
    float value = 0.0f;

    static constexpr EngineEvent set_param(std::uint32_t index, float v) { return {EventTag::SetParam, 0, index, v}; }
    static constexpr EngineEvent begin_gesture(std::uint32_t index) { return {EventTag::BeginGesture, 0, index, 0.0f}; }
    static constexpr EngineEvent end_gesture(std::uint32_t index) { return {EventTag::EndGesture, 0, index, 0.0f}; }
    static constexpr EngineEvent show_page(std::uint16_t page_group, std::uint16_t page) {
        return {EventTag::ShowPage, page_group, page, 0.0f};
    }
    static constexpr EngineEvent preset_loaded() { return {EventTag::PresetLoaded, 0, 0, 0.0f}; }
    static constexpr EngineEvent marker() { return {EventTag::Marker, 0, 0, 0.0f}; }

    // The page of a ShowPage event: the low 16 bits of `arg`.
    constexpr std::uint16_t page() const { return static_cast<std::uint16_t>(arg & 0xFFFFu); }
};

static_assert(sizeof(EngineEvent) == 12);
static_assert(offsetof(EngineEvent, group) == 2);
static_assert(offsetof(EngineEvent, arg) == 4);
static_assert(offsetof(EngineEvent, value) == 8);
static_assert(std::is_trivially_copyable_v<EngineEvent>);

}  // namespace velloquine_bridge::event
