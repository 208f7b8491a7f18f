/*
 * Maps a native window event to at most one raw editor input by visiting the event variant and
 * building the matching raw kind. Pointer moves store their logical position, and later presses,
 * releases and wheels reuse that stored value. The scale therefore has to be kept current through
 * set_scale, or positions land in the wrong place.
 */
#include "velloquine_host_native/translate.hpp"

#include <type_traits>
#include <variant>

namespace velloquine_host_native::translate {

namespace {

namespace ev = layer::event;
namespace raw = velloquine_core::input::raw;
using velloquine_core::input::PointerButton;

// Back and forward have no role of their own, so they come out as Other with the fixed numbers 3
// and 4; a button outside the five named ones keeps the number the layer gave it.
PointerButton button_of(const ev::ButtonId& id) {
    switch (id.button) {
        case ev::Button::Left: return {PointerButton::Which::Primary, 0};
        case ev::Button::Middle: return {PointerButton::Which::Middle, 1};
        case ev::Button::Right: return {PointerButton::Which::Secondary, 2};
        case ev::Button::Back: return {PointerButton::Which::Other, 3};
        case ev::Button::Forward: return {PointerButton::Which::Other, 4};
        case ev::Button::Other: break;
    }
    return {PointerButton::Which::Other, id.number};
}

}  // namespace

void Translator::set_scale(double physical_scale, double backing_scale) {
    physical_scale_ = physical_scale;
    backing_scale_ = backing_scale;
    last_pointer_ = {-1.0f, -1.0f};
}

// The physical scale is zoom times backing scale and must not be zero. At zoom 1.5 and backing
// scale 2 it is 3, so device x 300 becomes editor x 100.
velloquine_core::input::Position Translator::logical(double x, double y) const {
    return {static_cast<float>(x / physical_scale_), static_cast<float>(y / physical_scale_)};
}

std::optional<velloquine_core::input::RawKind> Translator::translate(const layer::NativeEvent& event) {
    using Out = std::optional<velloquine_core::input::RawKind>;
    return std::visit(
        [&](const auto& e) -> Out {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ev::PointerMoved>) {
                last_pointer_ = logical(e.x, e.y);
                return raw::Move{e.mods, last_pointer_};
            } else if constexpr (std::is_same_v<T, ev::ButtonPressed>) {
                return raw::Press{e.mods, last_pointer_, button_of(e.button)};
            } else if constexpr (std::is_same_v<T, ev::ButtonReleased>) {
                return raw::Release{e.mods, last_pointer_, button_of(e.button)};
            } else if constexpr (std::is_same_v<T, ev::Wheel>) {
                if (!e.pixels) return raw::Scroll{e.mods, last_pointer_, e.dx, e.dy};
                // A line is taken as 16 points.
                const double per_line = 16.0 * backing_scale_;
                // Only the backing scale divides here, so the zoom does not change the scroll
                // distance: a dy of 64 at backing scale 2 gives 64 / 32 = 2 lines.
                return raw::Scroll{e.mods, last_pointer_, static_cast<float>(e.dx / per_line),
                                   static_cast<float>(e.dy / per_line)};
            } else if constexpr (std::is_same_v<T, ev::PointerLeft>) {
                return raw::Leave{};
            } else if constexpr (std::is_same_v<T, ev::DragDropped>) {
                const auto* files = std::get_if<ev::FilePaths>(&e.data);
                if (files == nullptr) return std::nullopt;
                // A drop carries its own position, and last_pointer_ stays as it was.
                return raw::Drop{velloquine_core::input::DropFiles{files->paths}, logical(e.x, e.y)};
            } else if constexpr (std::is_same_v<T, ev::Key>) {
                const auto key = velloquine_core::input::Key::from_name(e.name);
                if (!key) return std::nullopt;
                return raw::KeyInput{*key, e.mods, e.down};
            } else if constexpr (std::is_same_v<T, ev::Unfocused>) {
                return raw::FocusLost{};
            } else {
                return std::nullopt;
            }
        },
        event);
}

}  // namespace velloquine_host_native::translate
