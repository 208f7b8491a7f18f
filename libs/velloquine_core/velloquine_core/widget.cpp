/*
 * Picks the widget that draws a control and holds the fader arithmetic that drawing and pointer
 * handling share. widget_for takes a sprite look when the control names a skin and its kind has
 * one, and otherwise falls back to default_widget, which chooses by kind alone. The fader
 * functions all work from one track and cap height, so a value turned into a cap position can be
 * turned back.
 */
#include "velloquine_core/widget.hpp"

#include <cmath>
#include <memory>

#include "base/numeric.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core::widget {

using geom::Rect;
namespace num = base::numeric;

// Without skew this is |sx|; sy plays no part. The sprite looks compare it with sx and sy to
// decide whether a frame can be copied pixel for pixel.
float device_scale(const draw::Transform& transform) {
    return std::sqrt(transform.sx * transform.sx + transform.kx * transform.kx);
}

// For a 20 x 100 control the cap is min(12, 25) = 12 tall, which leaves a travel of 88.
FaderGeometry FaderGeometry::of(const Rect& control) {
    return {control, num::min(0.6f * control.w, 0.25f * control.h)};
}

// The floor of 1 keeps value_at from dividing by zero when the control has no height.
float FaderGeometry::travel() const { return num::max(track.h - cap_height, 1.0f); }

Rect FaderGeometry::cap(float value) const {
    return {track.x, track.y + (1.0f - num::unit(value)) * travel(), track.w, cap_height};
}

// Inverse of cap, measured from the cap's centre, hence the half cap height: with a cap of 12 and
// a travel of 88, y = 28 below the track's top gives 1 - (28 - 6) / 88 = 0.75.
float FaderGeometry::value_at(float y) const {
    return num::unit(1.0f - (y - (track.y + cap_height / 2.0f)) / travel());
}

// ---------------------------------------------------------------------------------------
// Choosing a look

std::unique_ptr<Widget> default_widget(const layout::ControlKind& kind) {
    using layout::KindCode;
    switch (kind.code) {
        case KindCode::Knob: return std::make_unique<Knob>();
        case KindCode::Fader: return std::make_unique<Fader>();
        case KindCode::Selector: return std::make_unique<Selector>();
        case KindCode::Toggle: return std::make_unique<Bat>();
        case KindCode::Button:
        case KindCode::Radio: return std::make_unique<Lamp>();
        case KindCode::Dropdown:
        case KindCode::Preset: return std::make_unique<Field>();
        case KindCode::Action: return std::make_unique<Push>();
        // The scope starts with no samples and the meter below with a default reading; neither is
        // connected to a signal here.
        case KindCode::Scope:
            return std::make_unique<meter_scope::Scope>(meter_scope::ScopeStyle{},
                                                        meter_scope::Samples(std::vector<float>{}));
        case KindCode::Meter:
            return std::make_unique<meter_scope::Meter>(
                base::shared_cell::SharedCell<meter_scope::MeterReading>(meter_scope::MeterReading{}),
                meter_scope::MeterStyle{});
        case KindCode::Canvas: return std::make_unique<Blank>();
        case KindCode::Tab: return std::make_unique<Tab>();
    }
    // Only a corrupt cast gives a code outside the table; it draws nothing.
    return std::make_unique<Blank>();
}

std::unique_ptr<Widget> widget_for(const layout::ControlSpec& control, raster::SkinCache& skins) {
    using layout::KindCode;
    if (control.skin == nullptr) return default_widget(control.kind);
    switch (control.kind.code) {
        case KindCode::Knob: return std::make_unique<SpriteKnob>(skins.get(*control.skin));
        // SpriteFader takes six colours for both kinds, as the selector's palette begins with the
        // fader's. The flag makes a one-frame skin draw ticks instead of a value fill, and leaves
        // dimming to the compositor.
        case KindCode::Fader: return std::make_unique<SpriteFader>(skins.get(*control.skin), Selector::PALETTE, false);
        case KindCode::Selector:
            return std::make_unique<SpriteFader>(skins.get(*control.skin), Selector::PALETTE, true);
        case KindCode::Toggle:
        case KindCode::Button:
        case KindCode::Radio: return std::make_unique<SpriteSwitch>(skins.get(*control.skin));
        case KindCode::Tab: return std::make_unique<SpriteTab>(skins.get(*control.skin));
        // The remaining kinds ignore a named skin, which is then not requested from the cache.
        default: return default_widget(control.kind);
    }
}

}  // namespace velloquine_core::widget
