#pragma once
// Widgets: each control of the faceplate is drawn by one widget that knows one look and
// paints the control's rectangle from the control's current display state. The control
// bindings fill the value part of that state and the editor view its interaction flags;
// looks only read it. The vector and sprite looks live here; the meter and the scope in
// meter_scope.hpp.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/shared_cell.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/raster.hpp"

namespace velloquine_core::widget {

// One control's display state, kept per control in a table indexed by its ControlId.
struct ControlState {
    float value = 0.0f;       // normalized value, 0 to 1
    float arc_origin = 0.0f;  // where a knob's value arc starts: 0, or 0.5 for bipolar knobs
    std::uint16_t steps = 0;  // discrete positions; 0 for a continuous control
    // Flags are bytes holding 0 or 1, so looks can index a palette with them.
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    bool selected = false;  // a tab whose page is shown
    bool dimmed = false;    // inactive, shown faded

    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// A control's look. Each compositor slot owns one; a widget keeps no reference to its
// control and is used on the editor's thread only.
class Widget {
public:
    virtual ~Widget() = default;
    // Paints the control whose logical rectangle is `rect` into `view`, through
    // `transform` (logical coordinates to the view's pixels).
    virtual void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
                      const ControlState& state) = 0;
    // Whether the look shows the dimmed state itself; otherwise the compositor fades it.
    virtual bool draws_dimmed() const { return false; }
};

// The look of a control of this kind that names no skin.
std::unique_ptr<Widget> default_widget(const layout::ControlKind& kind);
// The look of a control: a sprite widget over the skin's shared raster (from `skins`)
// when the control names a skin and its kind has a sprite look, else default_widget.
std::unique_ptr<Widget> widget_for(const layout::ControlSpec& control, raster::SkinCache& skins);

// The outline of `rect` with corners of radius `radius`, limited to half of each side (a
// NaN radius becomes w / 2, then limited by h / 2; a negative one gives square corners).
// The corners are quadratic curves whose control point is the rectangle's own corner.
// None when the path cannot be built (a non-finite coordinate).
std::optional<draw::Path> rounded_rect(const geom::Rect& rect, float radius);
// Fills `rect` with corners of radius min(0.3 x min(w, h), 4).
void fill_rounded(draw::PixmapView view, const draw::Colour& colour, const geom::Rect& rect,
                  const draw::Transform& transform);

// Pixels per logical unit of a transform: sqrt(sx^2 + kx^2).
float device_scale(const draw::Transform& transform);

// The fader's track and cap, shared by the fader looks and the fader binding.
struct FaderGeometry {
    geom::Rect track;
    float cap_height = 0.0f;

    // The geometry of a fader control: the whole rectangle is the track, and the cap is
    // min(0.6 w, 0.25 h) tall (a NaN side is ignored).
    static FaderGeometry of(const geom::Rect& control);

    // How far the cap's top moves over the full range: max(h - cap, 1).
    float travel() const;
    // The cap's rectangle for a normalized value.
    geom::Rect cap(float value) const;
    // The value a pointer at logical height y stands for; on the cap's centre line it reads
    // back the cap's value.
    float value_at(float y) const;
};

// A look's colours, in the order its description gives them.
using Palette = std::span<const draw::Colour>;

// Vector looks, for controls without a skin. Each holds only its palette.

class Knob final : public Widget {
public:
    // track, accent, body, body when hovered or pressed, pointer
    static const std::array<draw::Colour, 5> PALETTE;

    explicit Knob(const std::array<draw::Colour, 5>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    // An open polyline along the circle of radius r about (cx, cy) from angle `start` to
    // `end` (degrees clockwise from 12 o'clock), one segment per 3 device pixels at scale
    // s, 2 to 512 segments. None when a point is not finite.
    static std::optional<draw::Path> arc(float cx, float cy, float r, float start, float end, float s);
    // The angles (low, high) of the value arc between the value and the arc origin; none
    // when they lie within 0.01 degrees of each other.
    static std::optional<std::pair<float, float>> value_angles(float value, float origin);

private:
    std::array<draw::Colour, 5> palette_;
};

class Fader final : public Widget {
public:
    // slot, accent, cap, cap when hovered or pressed, grip
    static const std::array<draw::Colour, 5> PALETTE;

    explicit Fader(const std::array<draw::Colour, 5>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    // The slot (palette[0]) and the value fill from the cap down (palette[1]). A shorter
    // palette is a programming error.
    static void draw_slot(Palette palette, draw::PixmapView view, const geom::Rect& rect,
                          const draw::Transform& transform, float value);

private:
    std::array<draw::Colour, 5> palette_;
};

class Selector final : public Widget {
public:
    // the fader's palette, then tick
    static const std::array<draw::Colour, 6> PALETTE;

    explicit Selector(const std::array<draw::Colour, 6>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    // The slot (palette[0]) and a pair of ticks (palette[5]) at each of max(steps, 2)
    // positions (steps below 3 give 2). A palette of fewer than 6 colours is a programming
    // error.
    static void draw_slot(Palette palette, draw::PixmapView view, const geom::Rect& rect,
                          const draw::Transform& transform, std::uint16_t steps);

private:
    std::array<draw::Colour, 6> palette_;
};

// A lever switch for toggles; with 3 steps the middle position shows as a dot.
class Bat final : public Widget {
public:
    // body, lever, lever when pressed
    static const std::array<draw::Colour, 3> PALETTE;

    explicit Bat(const std::array<draw::Colour, 3>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

private:
    std::array<draw::Colour, 3> palette_;
};

// A lit key for buttons and radio keys.
class Lamp final : public Widget {
public:
    // off, off when hovered or pressed, on
    static const std::array<draw::Colour, 3> PALETTE;

    explicit Lamp(const std::array<draw::Colour, 3>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

private:
    std::array<draw::Colour, 3> palette_;
};

// A highlight over faceplate art for action buttons; idle, it draws nothing.
class Push final : public Widget {
public:
    // hover, press
    static const std::array<draw::Colour, 2> PALETTE;

    explicit Push(const std::array<draw::Colour, 2>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

private:
    std::array<draw::Colour, 2> palette_;
};

// The box of drop-down and preset fields. It draws no text: whoever shows a label draws
// it over the field.
class Field final : public Widget {
public:
    // background, background when hovered or pressed, outline, chevron
    static const std::array<draw::Colour, 4> PALETTE;

    explicit Field(const std::array<draw::Colour, 4>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    // The field look in any four-colour palette (fewer is a programming error), for widgets
    // that draw a label over it.
    static void draw(Palette palette, draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
                     const ControlState& state);

private:
    std::array<draw::Colour, 4> palette_;
};

// A page tab with a lamp at its right end.
class Tab final : public Widget {
public:
    // background, background when selected, outline, lamp off, lamp on
    static const std::array<draw::Colour, 5> PALETTE;

    explicit Tab(const std::array<draw::Colour, 5>& palette = PALETTE) : palette_(palette) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

private:
    std::array<draw::Colour, 5> palette_;
};

// Draws nothing: canvases paint themselves.
class Blank final : public Widget {
public:
    void draw(draw::PixmapView, const geom::Rect&, const draw::Transform&, const ControlState&) override {}
};

// Sprite looks, for controls that name a skin: bitmap frames from the skin's shared raster
// set, drawn at device resolution. During a draw the widget has the skin raster to itself
// (it may ask for frames at a new scale); a draw that finds it in use, or a skin with
// fewer frames than the look reads, is a programming error.
using Skin = raster::SharedSkin;

// A turning knob. With a period, frame 0 is a pointer turning over still frames 1..n-1;
// without one, either a filmstrip (more than two frames) or frame 1 turning over the
// still frame 0.
class SpriteKnob final : public Widget {
public:
    // Copies the skin's sweep and period.
    explicit SpriteKnob(Skin skin);
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    const Skin& skin() const { return skin_; }
    float sweep() const { return sweep_; }
    float period() const { return period_; }

private:
    // Draws the turning frame through `turned`, by way of `turning_` when the draw is
    // unskewed (see widget.cpp).
    void turn(draw::PixmapView view, const draw::Pixmap& image, const geom::Rect& rect,
              const draw::Transform& transform, const draw::Transform& turned, float angle);

    Skin skin_;
    float sweep_;
    float period_;
    // The turning frame drawn on its own, reused from draw to draw.
    std::optional<draw::Pixmap> turning_;
    // The part of the turning frame that is not fully transparent, copied out once per
    // image (a pointer is a thin bar over transparency: turning only it is far cheaper),
    // with where it lies in the image and which image it was cut from.
    struct Visible {
        std::optional<draw::Pixmap> pixels;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        const std::uint8_t* source = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    Visible visible_;
    const Visible& visible(const draw::Pixmap& image);
};

// Toggles, buttons and radio keys: off and on (or one frame per position).
class SpriteSwitch final : public Widget {
public:
    explicit SpriteSwitch(Skin skin) : skin_(std::move(skin)) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    const Skin& skin() const { return skin_; }

private:
    Skin skin_;
};

// Tabs: with four frames, unselected off and on, then selected off and on; with fewer,
// unselected and selected.
class SpriteTab final : public Widget {
public:
    explicit SpriteTab(Skin skin) : skin_(std::move(skin)) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;

    const Skin& skin() const { return skin_; }

private:
    Skin skin_;
};

// Faders and selectors: the track, the value fill from the cap down, and the cap. Frames:
// 1 thumb over the vector slot; 2 track, thumb; 3 track, fill, thumb; 4 track, fill,
// thumb, dimmed thumb (a four-frame fader shows the dimmed state itself).
class SpriteFader final : public Widget {
public:
    SpriteFader(Skin skin, const std::array<draw::Colour, 6>& palette, bool selector)
        : skin_(std::move(skin)), palette_(palette), selector_(selector) {}
    void draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
              const ControlState& state) override;
    bool draws_dimmed() const override;

    const Skin& skin() const { return skin_; }
    bool selector() const { return selector_; }

private:
    Skin skin_;
    std::array<draw::Colour, 6> palette_;
    bool selector_;
};

}  // namespace velloquine_core::widget
