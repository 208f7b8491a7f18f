/*
 * Turns blocks of output samples into a picture and paints it. update() thins the newest samples
 * into samples_, finds a starting point in them, and copies the rest to view_; draw() maps view_
 * to device points and hands them to the trace. view_ is all that passes between the two, so
 * before a first accepted picture draw() paints just the guide and zero lines. The stored sequence
 * and tick time decide whether update() looks at a block at all.
 */
#include "tamrix_ui/scope.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "velloquine/editor.hpp"

namespace tamrix_ui::scope {

namespace draw = velloquine_core::draw;
namespace geom = velloquine_core::geom;
namespace numeric = base::numeric;

namespace {

// Shortest round-trip form, as the toolkit's messages write floats.
draw::Colour colour_of(const Rgba& c) { return draw::Colour::rgba8(c.r, c.g, c.b, c.a); }

// Points 0 .. count − 1 made by a function as a range-for reaches them, so the picture goes
// to the trace without a list of its own.
template <typename Make>
class Generated {
public:
    // Keeps a pointer to the function, not a copy, so the function must outlive the range; draw()
    // passes a named local for that reason.
    Generated(std::size_t count, const Make& make) : count_(count), make_(&make) {}

    class Iterator {
    public:
        Iterator(std::size_t i, const Make* make) : i_(i), make_(make) {}
        // The point is computed at each dereference and nothing is cached.
        trace::Point operator*() const { return (*make_)(i_); }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i_ != other.i_; }

    private:
        std::size_t i_;
        const Make* make_;
    };

    Iterator begin() const { return {0, make_}; }
    Iterator end() const { return {count_, make_}; }

private:
    std::size_t count_;
    const Make* make_;
};

// Takes 64 bits so that a sum of two 32-bit values reaches the clamp without overflowing.
std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<std::size_t> first_rising_cross(std::span<const float> values, std::size_t limit) {
    // Also keeps size() − 1 below from wrapping on an empty span.
    if (values.size() < 2) return std::nullopt;
    const std::size_t end = std::min(values.size() - 1, limit);
    for (std::size_t i = 1; i <= end; ++i) {
        // A zero counts as the low side: {−1, 0, 2} gives 2, not 1.
        if (values[i - 1] <= 0.0f && values[i] > 0.0f) return i;
    }
    return std::nullopt;
}

// Room for the longest picture up front, so that taking pictures never allocates.
Scope::Scope(Settings settings) : settings_(std::move(settings)) {
    if (fits()) {
        samples_.reserve(settings_.points);
        view_.reserve(settings_.points);
    }
}

bool Scope::fits() const {
    constexpr std::size_t BLOCK = velloquine::editor::live::SCOPE_BLOCK;
    const std::size_t stride = settings_.stride;
    // Dividing avoids the overflow that points × stride could have. A stride of 0 would divide by
    // zero, so it is tested apart; it reads the newest sample again and again.
    return stride == 0 ? settings_.points <= BLOCK : settings_.points <= BLOCK / stride;
}

bool Scope::update(const velloquine::editor::EditorState& state) {
    const auto& live = state.live;
    if (last_sequence_ && *last_sequence_ == live.scope_sequence) return false;
    if (settings_.min_interval > 0.0 && last_time_ && state.tick_time - *last_time_ < settings_.min_interval) {
        return false;
    }
    // Recorded after the interval test: before it, a block refused for the interval would look
    // already seen at the next update and be lost.
    last_sequence_ = live.scope_sequence;

    constexpr std::size_t BLOCK = velloquine::editor::live::SCOPE_BLOCK;
    const std::size_t points = settings_.points;
    const std::size_t stride = settings_.stride;
    samples_.clear();
    if (fits()) {
        const auto& block = *live.scope_block;
        // Oldest first. With 384 points and stride 4, i = 0 reads 1532 samples before the newest
        // and i = 383 the newest; fits() keeps the index from going below 0.
        for (std::size_t i = 0; i < points; ++i) samples_.push_back(block[BLOCK - 1 - stride * (points - 1 - i)]);
    }

    const std::size_t limit = numeric::to_usize(static_cast<float>(samples_.size()) * settings_.trigger);
    // With 384 samples and a trigger of 0.25 the limit is 96. Without a crossing the picture
    // starts at 96 too, so it keeps at least 288 samples.
    std::size_t start = limit > 0 ? first_rising_cross(samples_, limit).value_or(limit) : 0;
    start = std::min(start, samples_.size());  // a trigger fraction above 1 shows nothing
    const std::span<const float> shown = std::span<const float>(samples_).subspan(start);

    // An unchanged picture leaves last_time_ alone, so the next new block needn't wait out another
    // interval.
    if (std::equal(shown.begin(), shown.end(), view_.begin(), view_.end())) return false;  // a NaN is never equal
    view_.assign(shown.begin(), shown.end());
    last_time_ = state.tick_time;
    return true;
}

void Scope::draw(draw::PixmapView view, const geom::Rect& rect, const draw::Transform& transform,
                 const velloquine_core::widget::ControlState&) {
    const float range = settings_.range;
    // Checked before any clamp: a negative or NaN range is no range at all.
    if (!view_.empty() && !(range >= 0.0f)) {
        base::error::fail("min > max, or either was NaN. min = " + base::numeric::format_float(-range) +
                          ", max = " + base::numeric::format_float(range));
    }

    for (const GuideLine& guide : settings_.guide_lines) {
        const draw::Paint paint = draw::Paint::solid(colour_of(guide.colour));
        // Level 0.5 in range 1 gives q = 0.5: in a rectangle 100 high the lines centre on 25 and
        // 75. Nothing clamps q, so a level above the range falls outside the rectangle.
        const float q = guide.level / range;
        draw::fill_rect(view, {rect.x, rect.y + rect.h * (1.0f - q) / 2.0f - 0.5f, rect.w, 1.0f}, paint, transform);
        draw::fill_rect(view, {rect.x, rect.y + rect.h * (1.0f + q) / 2.0f - 0.5f, rect.w, 1.0f}, paint, transform);
    }
    if (settings_.zero_line) {
        draw::fill_rect(view, {rect.x, rect.y + rect.h / 2.0f - 0.5f, rect.w, 1.0f},
                        draw::Paint::solid(colour_of(*settings_.zero_line)), transform);
    }

    const float lo = rect.y + 1.0f;
    const float hi = rect.y + rect.h - 1.0f;
    // Under 2 units high there is no row between the clamp's ends (and NaN edges fail too).
    if (view_.size() < 2 || !(lo <= hi)) return;

    // The size test above keeps the divisor at 1 or more. A picture shortened by the trigger is
    // stretched to the full width.
    const float step = (rect.w - 2.0f) / static_cast<float>(view_.size() - 1);
    const float sx = transform.sx;
    const auto to_device = [&](std::size_t i) {
        const float v = numeric::clamp(view_[i], -range, range);
        const float px = rect.x + 1.0f + static_cast<float>(i) * step;
        // A range of 0 makes every point NaN: the trace drops them all.
        const float py = numeric::clamp(rect.y + rect.h * (1.0f - v / range) / 2.0f, lo, hi);
        return trace::Point{sx * px + transform.tx, sx * py + transform.ty};
    };
    geom::PixelRect clip = rect.to_physical(sx);
    // The clip moves by whole pixels, while the points keep the fractional translation.
    clip.x = saturate_i32(std::int64_t{clip.x} + numeric::round_i32(transform.tx));
    clip.y = saturate_i32(std::int64_t{clip.y} + numeric::round_i32(transform.ty));

    // Drawn last, since the trace blends with the pixels already there.
    auto trace = trace_.borrow_mut();
    trace->draw(view, Generated(view_.size(), to_device), settings_.style, clip, sx);
}

}  // namespace tamrix_ui::scope
