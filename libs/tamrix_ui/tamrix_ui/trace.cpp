#include "tamrix_ui/trace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"

namespace tamrix_ui::trace {

namespace draw = velloquine_core::draw;
namespace geom = velloquine_core::geom;
namespace numeric = base::numeric;

namespace {

// Profile and ramp entries per device pixel.
constexpr float STEPS_PER_PIXEL = 16.0f;

// Three passes of a box of 2u + 1 entries centred on each entry; entries beyond either
// end count as 0. Running sums keep a pass linear in the array's length.
void blur3(std::vector<float>& values, std::uint32_t u, std::vector<double>& sums) {
    const std::size_t n = values.size();
    const double width = 2.0 * static_cast<double>(u) + 1.0;
    sums.assign(n + 1, 0.0);
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + static_cast<double>(values[k]);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t from = k > u ? k - u : 0;
            const std::size_t to = std::min(k + u + 1, n);
            values[k] = numeric::narrow((sums[to] - sums[from]) / width);
        }
    }
}

constexpr std::size_t BLOCK = 8;
constexpr std::size_t WIDTH = lanes::WIDTH;
using lanes::Lanes;
using Mask = std::int32_t __attribute__((vector_size(WIDTH * sizeof(float))));

// Row centres of the two halves of a block, from its first row.
constexpr Lanes HALVES_LOW = {0.5f, 1.5f, 2.5f, 3.5f};
constexpr Lanes HALVES_HIGH = {4.5f, 5.5f, 6.5f, 7.5f};

inline Lanes splat(float v) { return Lanes{} + v; }
// Lanes of `a` where the mask is set, of `b` elsewhere.
inline Lanes select(Mask mask, Lanes a, Lanes b) { return (Lanes)((mask & (Mask)a) | (~mask & (Mask)b)); }

std::uint8_t to_byte(float channel) {
    return static_cast<std::uint8_t>(numeric::to_u32(numeric::clamp(numeric::round(channel), 0.0f, 255.0f)));
}

}  // namespace

GlowSize glow_size(const Glow& glow, float scale) {
    GlowSize size;
    size.radius = std::max(numeric::round_u32(glow.blur_radius * scale), std::uint32_t{1});
    size.steps = 16 * size.radius;
    size.core = scale * glow.core_width * 0.5f;
    size.work = numeric::to_u32((3.0f * static_cast<float>(size.radius) + size.core + 2.0f) * 2.0f * 16.0f);
    size.centre = (size.work + 1) / 2;
    return size;
}

void Trace::make(const std::optional<Glow>& glow, float width, float scale) {
    made_ = true;
    glow_ = glow;
    width_ = width;
    scale_ = scale;
    half_ = width * scale * 0.5f;
    profile_.clear();
    ramp_.clear();
    fade_ = 0.0f;
    if (!glow) {
        reach_ = half_ + 1.0f;
        return;
    }

    const GlowSize size = glow_size(*glow, scale);
    const std::uint32_t u = size.steps;
    std::vector<double> sums;

    // A plateau of half-width `core` with a one-pixel linear edge, blurred.
    std::vector<float> work(std::size_t{size.work} + 1);
    for (std::size_t k = 0; k < work.size(); ++k) {
        const std::size_t off = k > size.centre ? k - size.centre : size.centre - k;
        work[k] = numeric::clamp(size.core + 0.5f - static_cast<float>(off) / STEPS_PER_PIXEL, 0.0f, 1.0f);
    }
    blur3(work, u, sums);
    profile_.reserve(work.size() - size.centre);
    for (std::size_t k = size.centre; k < work.size(); ++k) {
        // A NaN (from a NaN glow) gives the ceiling.
        profile_.push_back(numeric::min(glow->gain * work[k], glow->ceiling));
    }
    // Entries that would round to no change of an 8-bit channel are cut.
    std::size_t last = 0;
    for (std::size_t k = 0; k < profile_.size(); ++k) {
        if (profile_[k] * 255.0f >= 0.5f) last = k;
    }
    profile_.resize(last + 1);
    reach_ = numeric::max(half_ + 1.0f, static_cast<float>(last) / STEPS_PER_PIXEL);

    // A step from 0 to 1 at entry 3u, blurred: it passes 0.5 between entries 3u − 1 and 3u.
    ramp_.assign(std::size_t{9} * u + 1, 0.0f);
    std::fill(ramp_.begin() + std::ptrdiff_t{3} * u, ramp_.end(), 1.0f);
    blur3(ramp_, u, sums);
    ramp_.resize(std::size_t{6} * u + 1);
    fade_ = static_cast<float>(3 * u) / STEPS_PER_PIXEL;
}

bool Trace::prepare(draw::PixmapView view, const TraceStyle& style, const geom::PixelRect& clip, float scale) {
    if (!(made_ && width_ == style.width && glow_ == style.glow && scale_ == scale)) {
        make(style.glow, style.width, scale);
    }
    col0_ = std::max<std::int64_t>(clip.x, 0);
    col1_ = std::min<std::int64_t>(std::int64_t{clip.x} + clip.w, view.width());
    row0_ = std::max<std::int64_t>(clip.y, 0);
    row1_ = std::min<std::int64_t>(std::int64_t{clip.y} + clip.h, view.height());
    return col0_ < col1_ && row0_ < row1_;
}

void Trace::sweep(draw::PixmapView view, const TraceStyle& style, float scale) {
    const std::size_t n = points_.size();
    if (n < 2) return;
    const std::size_t count = n - 1;  // segments
    const bool dashed = style.dash.has_value();

    segments_.clear();
    arcs_.clear();
    float along = 0.0f;
    bool ordered = true;
    for (std::size_t i = 0; i < count; ++i) {
        const Point& p0 = points_[i];
        const Point& p1 = points_[i + 1];
        if (p1.x < p0.x) ordered = false;
        const float dx = p1.x - p0.x;
        const float dy = p1.y - p0.y;
        const float length_sq = dx * dx + dy * dy;
        segments_.push_back(Segment{dx, dy, 1.0f / numeric::max(length_sq, 1e-12f), std::min(p0.y, p1.y) - reach_,
                                    std::max(p0.y, p1.y) + reach_});
        if (dashed) {
            const float length = std::sqrt(length_sq);
            arcs_.push_back(Arc{along, length});
            along += length;
        }
    }

    const float on = dashed ? style.dash->on * scale : 0.0f;
    const float off = dashed ? style.dash->off * scale : 0.0f;
    const float period = on + off;
    const Lanes colour = {static_cast<float>(style.colour.r), static_cast<float>(style.colour.g),
                          static_cast<float>(style.colour.b), 255.0f};
    const float edge = half_ + 0.5f;
    const float reach_sq = reach_ * reach_;
    // The soft ends sit at the first and the last point; for points that step back, at the
    // leftmost and the rightmost.
    float first = points_.front().x;
    float last = points_.back().x;
    if (!ordered) {
        const auto [left, right] = std::minmax_element(points_.begin(), points_.end(),
                                                       [](const Point& a, const Point& b) { return a.x < b.x; });
        first = left->x;
        last = right->x;
    }

    // Entries before the ramp read its first, entries past it read 1.
    const auto ramp_at = [this](float index) {
        if (ramp_.empty()) return 1.0f;
        const std::int64_t i = numeric::to_i64(index);
        if (i < 0) return ramp_.front();
        if (static_cast<std::uint64_t>(i) >= ramp_.size()) return 1.0f;
        return ramp_[static_cast<std::size_t>(i)];
    };
    const auto coverage = [&](float position) {
        float m = std::fmod(position, period);
        if (m < 0.0f) m += period;
        const float e = m < on ? std::min(on - m, m) : -std::min(period - m, m - on);
        return numeric::clamp(e + 0.5f, 0.0f, 1.0f);
    };

    std::size_t j = 0;  // first candidate segment
    std::size_t d = 0;  // one past the last candidate
    for (std::int64_t c = col0_; c < col1_; ++c) {
        const float cx = static_cast<float>(c) + 0.5f;
        if (ordered) {
            while (j < count && points_[j + 1].x < cx - reach_) ++j;
            d = std::max(d, j);
            while (d < count && !(points_[d].x > cx + reach_)) ++d;
            if (j >= d) continue;
        } else {
            // The forward sweep would skip what lies behind a step back: every segment is a
            // candidate in every column (slower, but drawn whole).
            d = count;
        }

        const float glow_end =
            ramp_at((cx - first + fade_) * STEPS_PER_PIXEL) * ramp_at((last - cx + fade_) * STEPS_PER_PIXEL);
        const float line_end =
            numeric::clamp(cx - first + 0.5f, 0.0f, 1.0f) * numeric::clamp(last - cx + 0.5f, 0.0f, 1.0f);

        float top = std::numeric_limits<float>::infinity();
        float bottom = -std::numeric_limits<float>::infinity();
        for (std::size_t i = j; i < d; ++i) {
            top = std::min(top, segments_[i].top);
            bottom = std::max(bottom, segments_[i].bottom);
        }
        const std::int64_t r0 = std::max(row0_, numeric::to_i64(std::floor(top)));
        const std::int64_t r1 = std::min(row1_, numeric::to_i64(std::ceil(bottom)));

        if (r0 >= r1) continue;

        // The column's rows in blocks of eight from r0, each block two vectors of four rows.
        // Segment by segment, in order, each block its band meets takes the segment's
        // distances; a later segment replaces a row's nearest only when strictly closer.
        const auto blocks = static_cast<std::size_t>((r1 - r0 + static_cast<std::int64_t>(BLOCK) - 1) /
                                                     static_cast<std::int64_t>(BLOCK));
        best_.assign(2 * blocks, splat(reach_sq));
        if (dashed) position_.assign(2 * blocks, splat(0.0f));
        const float first_row = static_cast<float>(r0);
        for (std::size_t i = j; i < d; ++i) {
            const Segment& s = segments_[i];
            const Point& p0 = points_[i];
            const Lanes ox = splat(cx - p0.x);
            // A block from row rb meets the band unless rb + 0.5 lies below its bottom or its
            // top below rb + 7.5; start a block early and let that test decide.
            const std::int64_t guess =
                numeric::to_i64(std::floor((s.top - first_row - 7.5f) / static_cast<float>(BLOCK)));
            for (auto m = static_cast<std::size_t>(std::max<std::int64_t>(guess, 1) - 1); m < blocks; ++m) {
                const float rb = first_row + static_cast<float>(m * BLOCK);
                if (rb + 0.5f > s.bottom) break;
                if (s.top > rb + 7.5f) continue;
                for (std::size_t half = 0; half < 2; ++half) {
                    const std::size_t slot = 2 * m + half;
                    const Lanes oy = (splat(rb) + (half == 0 ? HALVES_LOW : HALVES_HIGH)) - p0.y;
                    Lanes t = (ox * s.dx + oy * s.dy) * s.inverse_length_sq;
                    t = select(t < 0.0f, splat(0.0f), t);  // as the clamp does: a NaN stays NaN
                    t = select(t > 1.0f, splat(1.0f), t);
                    const Lanes ex = ox - t * s.dx;
                    const Lanes ey = oy - t * s.dy;
                    const Lanes dist_sq = ex * ex + ey * ey;
                    const Mask closer = dist_sq < best_[slot];
                    best_[slot] = select(closer, dist_sq, best_[slot]);
                    if (dashed) {
                        position_[slot] = select(closer, arcs_[i].start + t * arcs_[i].length, position_[slot]);
                    }
                }
            }
        }

        for (std::int64_t row = r0; row < r1; ++row) {
            const auto m = static_cast<std::size_t>(row - r0) / WIDTH;
            const auto k = static_cast<std::size_t>(row - r0) % WIDTH;
            const float dist_sq = best_[m][k];
            if (!(dist_sq < reach_sq)) continue;
            const float dist = std::sqrt(dist_sq);
            const std::size_t step = numeric::to_usize(dist * STEPS_PER_PIXEL);
            float glow = step < profile_.size() ? profile_[step] * glow_end * style.opacity : 0.0f;
            float line = numeric::clamp(edge - dist, 0.0f, 1.0f) * line_end * style.opacity;
            if (dashed) line *= coverage(position_[m][k]);
            // No cover (or a NaN from a degenerate style) leaves the pixel as it was.
            if (!(glow > 0.0f)) glow = 0.0f;
            if (!(line > 0.0f)) line = 0.0f;
            if (glow == 0.0f && line == 0.0f) continue;

            const auto x = static_cast<std::uint32_t>(c);
            const auto y = static_cast<std::uint32_t>(row);
            const draw::Rgba8 was = view.pixel(x, y);
            // The four channels side by side, R, G, B, A.
            Lanes p = {static_cast<float>(was.r), static_cast<float>(was.g), static_cast<float>(was.b),
                       static_cast<float>(was.a)};
            p = p + glow * (colour - p);
            p = p + line * (colour - p);
            view.set_pixel(x, y, draw::Rgba8{to_byte(p[0]), to_byte(p[1]), to_byte(p[2]), to_byte(p[3])});
        }
    }
}

}  // namespace tamrix_ui::trace
