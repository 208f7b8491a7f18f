/*
 * Checks which rectangles the compositor queues as damage, what a render then writes, and when
 * page crops are cut or dropped. The fakes below draw flat colours or bytes, so expected pixels
 * can be worked out by hand. A new compositor has its whole frame queued; the damage tests
 * therefore render once through drain before they compare queued(), order included. The last test
 * applies random changes to the demo layout and compares the accumulated target with a fresh full
 * render.
 */
#include "velloquine_core/compositor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base_testing/alloc_probe.hpp"
#include "velloquine_core/assets.hpp"
#include "velloquine_core_testing/demo_layout.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

using namespace velloquine_core;
using compositor::Compositor;
using compositor::Overlay;
using draw::Colour;
using draw::Pixmap;
using draw::Rgba8;
using geom::PixelRect;
using geom::Rect;
using layout::ControlKind;
using layout::ControlSpec;
using layout::KindCode;
using layout::PageRef;
using widget::ControlState;
using widget::Widget;

using Rects = std::vector<PixelRect>;

// ---------------------------------------------------------------------------------------
// Test looks, overlays and sources

// Fills the control's rectangle.
class FillRect final : public Widget {
public:
    explicit FillRect(Colour colour) : colour_(colour) {}
    void draw(draw::PixmapView view, const Rect& rect, const draw::Transform& transform, const ControlState&) override {
        draw::fill_rect(view, rect, draw::Paint::solid(colour_), transform);
    }

private:
    Colour colour_;
};

// Writes one byte value into every byte of the working pixmap, far past its own rectangle.
class PaintsEverything final : public Widget {
public:
    explicit PaintsEverything(std::uint8_t value, bool own_dimmed = false) : value_(value), own_dimmed_(own_dimmed) {}
    void draw(draw::PixmapView view, const Rect&, const draw::Transform&, const ControlState&) override {
        // Ignoring the rectangle and transform is the point: whatever the compositor fails to
        // confine shows up as this value outside the expected area.
        std::memset(view.bytes().data(), value_, view.byte_size());
        ++draws;
    }
    // True says the widget has a dimmed look of its own, so the compositor leaves its pixels
    // unfaded when the state is dimmed.
    bool draws_dimmed() const override { return own_dimmed_; }
    int draws = 0;

private:
    std::uint8_t value_;
    bool own_dimmed_;
};

// Records the size of the working pixmap and the translation of every draw it gets.
class RecordsWorkingArea final : public Widget {
public:
    struct Seen {
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        float tx = 0.0f;
        float ty = 0.0f;

        friend bool operator==(const Seen&, const Seen&) = default;
        // GoogleTest finds this friend by argument-dependent lookup and uses it to print a
        // readable size and offset when a comparison fails.
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << s.w << " x " << s.h << " moved by " << s.tx << ", " << s.ty;
        }
    };
    void draw(draw::PixmapView view, const Rect&, const draw::Transform& transform, const ControlState&) override {
        seen.push_back({view.width(), view.height(), transform.tx, transform.ty});
    }
    std::vector<Seen> seen;
};

class Panel final : public Overlay {
public:
    Panel(Rect rect, Colour colour, bool opaque = false) : rect_(rect), colour_(colour), opaque_(opaque) {}
    Panel(Rect rect, std::optional<Rect> opaque_rect) : rect_(rect), colour_{0, 0, 1, 1}, opaque_rect_(opaque_rect) {}
    Rect rect() const override { return rect_; }
    void draw(draw::PixmapView view, const draw::Transform& transform) override {
        draw::fill_rect(view, rect_, draw::Paint::solid(colour_), transform);
    }
    // An explicit rectangle wins over the flag. With neither, the answer is nothing, and controls
    // under the panel must still be treated as visible.
    std::optional<Rect> opaque() const override {
        if (opaque_rect_) return opaque_rect_;
        return opaque_ ? std::optional<Rect>(rect_) : std::nullopt;
    }

private:
    Rect rect_;
    Colour colour_;
    bool opaque_ = false;
    std::optional<Rect> opaque_rect_;
};

// A faceplate of one byte value everywhere (or one colour), at any scale, of the layout's
// size or of a size given.
class PlainSource final : public raster::RasterSource {
public:
    explicit PlainSource(Colour colour, std::array<float, 2> size = {1120, 570}) : colour_(colour), size_(size) {}
    // Sets raw bytes, alpha included, instead of going through a Colour, so the fade test knows
    // the exact value the faceplate puts in each channel.
    static PlainSource bytes(std::uint8_t value) {
        PlainSource s({}, {1120, 570});
        s.byte_ = value;
        return s;
    }
    std::array<float, 2> size() const override { return size_; }
    const Pixmap& faceplate(float scale) override {
        // Rounds to the nearest pixel: a height of 570 at scale 0.75 is 427.5 and becomes 428. The
        // lower bound of 1 keeps a tiny scale from giving an empty image.
        const std::uint32_t w = std::max(1u, static_cast<std::uint32_t>(size_[0] * scale + 0.5f));
        const std::uint32_t h = std::max(1u, static_cast<std::uint32_t>(size_[1] * scale + 0.5f));
        // The image is kept and rebuilt only when the pixel size changes. A reference returned
        // earlier dangles after a call that needs another size, since emplace destroys the old
        // image.
        if (!image_ || image_->width() != w || image_->height() != h) {
            image_.emplace(std::move(*Pixmap::make(w, h)));
            if (byte_) {
                std::memset(image_->bytes().data(), *byte_, image_->byte_size());
            } else {
                image_->fill(colour_);
            }
        }
        return *image_;
    }

private:
    Colour colour_;
    std::array<float, 2> size_;
    std::optional<std::uint8_t> byte_;
    std::optional<Pixmap> image_;
};

// ---------------------------------------------------------------------------------------
// A tiny layout: 1120 × 570, a few controls, one page group "fx" of four pages over the
// demo's strip, with one control on page 1.

struct Tiny {
    // Must be declared before groups, whose initialiser uses it. The group refers to this array
    // instead of copying it, which is why tests can replace an entry after construction and see it
    // through the layout; a copied Tiny would still refer to the original's pages.
    std::array<raster::RasterSpec, 4> pages{velloquine_core_testing::page(0), velloquine_core_testing::page(1),
                                            velloquine_core_testing::page(2), velloquine_core_testing::page(0)};
    std::array<layout::PageGroup, 1> groups{layout::PageGroup{"fx", pages, {448, 460, 456, 104}}};
    std::vector<ControlSpec> controls;
    layout::Layout layout;

    explicit Tiny(std::vector<Rect> rects = {{20, 20, 50, 50}, {101, 101, 20, 20}, {100, 130, 20, 20}}) {
        for (const Rect& r : rects) add(r);
        // Added last, so the paged control's id equals the number of rectangles passed in: 3 with
        // the defaults.
        add({466, 476, 32, 32}, PageRef{0, 1});
        // Built only after the last add, so that the layout sees the complete list of controls.
        layout = layout::Layout{controls, groups, {1120, 570}};
    }
    void add(Rect r, std::optional<PageRef> page = std::nullopt) {
        // The id is the control's index at the time it is added, which lets tests index states and
        // widgets by id.
        controls.push_back(ControlSpec{r, "c", nullptr, ControlKind::of(KindCode::Knob),
                                       static_cast<layout::ControlId>(controls.size()), page});
    }
    std::vector<std::unique_ptr<Widget>> fills(Colour colour = {1, 0, 0, 1}) const {
        std::vector<std::unique_ptr<Widget>> out;
        for (std::size_t i = 0; i < controls.size(); ++i) out.push_back(std::make_unique<FillRect>(colour));
        return out;
    }
    Compositor compositor() const { return Compositor::with_widgets(layout, fills()); }
    std::vector<ControlState> states() const { return std::vector<ControlState>(controls.size()); }
};

// render accepts only a target of exactly this size, so a target has to be made again after
// set_scale.
Pixmap frame_for(const Compositor& c) { return std::move(*Pixmap::make(c.frame_size().first, c.frame_size().second)); }

// Renders whatever is queued, leaving the list empty.
void drain(Compositor& c, const Tiny& tiny) {
    // The target is thrown away, but the render's other effects stay: the shown pages have their
    // crops cut and the working buffer has grown.
    PlainSource source(Colour::rgba8(32, 32, 36, 255));
    Pixmap target = frame_for(c);
    c.render(target.view(), source, tiny.states());
}

// Takes a copy, so the result stays comparable after further calls on the compositor.
Rects queued(const Compositor& c) { return {c.queued().begin(), c.queued().end()}; }

template <typename F>
std::string message_of(F&& f) {
    // Catches only ProgramError; another exception type escapes and fails the test. The fallback
    // text makes a call that wrongly succeeds fail the comparison with a readable message.
    try {
        f();
    } catch (const base::error::ProgramError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---------------------------------------------------------------------------------------
// Damage

TEST(CompositorDamage, ConstructionDamagesExactlyTheWholeFrame) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    EXPECT_EQ(c.frame_size(), (std::pair<std::uint32_t, std::uint32_t>{1120, 570}));
    EXPECT_EQ(c.scale(), 1.0f);
    const Rects whole = {{0, 0, 1120, 570}};
    EXPECT_EQ(queued(c), whole);
    // Each rectangle lies inside the one already queued, the last being the frame's bottom-right
    // pixel, so none may lengthen the list.
    for (const PixelRect r : {PixelRect{0, 0, 1120, 570}, PixelRect{10, 10, 5, 5}, PixelRect{1119, 569, 1, 1}}) {
        c.damage(r);
        EXPECT_EQ(queued(c), whole);
    }
    EXPECT_EQ(c.shown_pages().size(), 1u);
    EXPECT_EQ(c.shown_pages()[0], 0);
}

TEST(CompositorDamage, RulesOnAnEmptyList) {
    struct Case {
        const char* what;
        Rects calls;
        Rects expected;
    };
    // A rectangle is clipped to the frame first and dropped if nothing is left. One contained in a
    // queued entry adds nothing, while one that contains queued entries removes them and goes to
    // the end; partial overlap merges nothing. In the ordering case the last rectangle spans 45 to
    // 65 both ways, so it swallows only (50, 50, 5, 5), and the other two keep their places.
    const std::vector<Case> cases = {
        {"clipped at the origin", {{-5, -5, 10, 10}}, {{0, 0, 5, 5}}},
        {"off the frame", {{2000, 0, 5, 5}}, {}},
        {"clipped at the far corner", {{1110, 560, 50, 50}}, {{1110, 560, 10, 10}}},
        {"empty", {{5, 5, 0, 3}}, {}},
        {"inner then outer", {{10, 10, 5, 5}, {0, 0, 100, 100}}, {{0, 0, 100, 100}}},
        {"outer then inner", {{0, 0, 100, 100}, {10, 10, 5, 5}}, {{0, 0, 100, 100}}},
        {"overlapping both stay", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
        {"the others keep their order",
         {{0, 0, 10, 10}, {50, 50, 5, 5}, {20, 20, 5, 5}, {45, 45, 20, 20}},
         {{0, 0, 10, 10}, {20, 20, 5, 5}, {45, 45, 20, 20}}},
        {"the same twice", {{3, 4, 5, 6}, {3, 4, 5, 6}}, {{3, 4, 5, 6}}},
    };
    const Tiny tiny;
    for (const Case& k : cases) {
        Compositor c = tiny.compositor();
        drain(c, tiny);
        ASSERT_TRUE(c.queued().empty());
        for (const PixelRect& r : k.calls) c.damage(r);
        EXPECT_EQ(queued(c), k.expected) << k.what;
    }
}

TEST(CompositorDamage, MarkFingerprintsTheListInOrder) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    drain(c, tiny);
    EXPECT_EQ(c.damage_mark(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    // A rectangle packs as x, y, width and height at bits 0, 16, 32 and 48. The list's hash is
    // multiplied by 31 before the next rectangle is added, so the same rectangles in another order
    // give a different mark.
    const std::uint64_t one = 1ull ^ (2ull << 16) ^ (3ull << 32) ^ (4ull << 48);
    c.damage({1, 2, 3, 4});
    EXPECT_EQ(c.damage_mark(), (std::pair<std::uint64_t, std::uint64_t>{1, one}));
    const std::uint64_t two = 100ull ^ (200ull << 16) ^ (3ull << 32) ^ (4ull << 48);
    c.damage({100, 200, 3, 4});
    EXPECT_EQ(c.damage_mark(), (std::pair<std::uint64_t, std::uint64_t>{2, one * 31 + two}));
    // The whole frame at scale 1.
    c.damage_all();
    // x and y are zero and drop out of the packing. The two earlier rectangles were swallowed by
    // the full frame and leave no trace in the hash.
    EXPECT_EQ(c.damage_mark().second, (1120ull << 32) ^ (570ull << 48));
}

TEST(CompositorDamage, OpaqueOverlaysHideControlsWellInsideThem) {
    // Controls: 0 at (101, 101, 20, 20), 1 at (100, 130, 20, 20) touching the panel's left
    // column, 2 at (100, 300, 2, 10) inside a 2-pixel-wide opaque strip, 3 far away.
    Tiny tiny({{101, 101, 20, 20}, {100, 130, 20, 20}, {100, 300, 2, 10}, {600, 20, 10, 10}});
    struct Case {
        const char* what;
        layout::ControlId id;
        bool damaged;
    };
    // A control counts as hidden only if it lies within the opaque rectangle shrunk by one pixel
    // on each side. The panel covers 100 to 200, which leaves 101 to 199: control 0 starts at 101
    // and is hidden, control 1 starts at 100 and is not. The strip covers 100 to 102 and shrinks
    // to no width at all, so control 2 stays visible although the strip covers it completely.
    const std::vector<Case> cases = {
        {"1 px inside the edges", 0, false},
        {"on the outermost column", 1, true},
        {"under a strip 2 px wide", 2, true},
        {"outside every panel", 3, true},
    };
    // The panel is tried both on the stack and as the top overlay, since either has to hide
    // controls. The strip is stacked both times.
    for (const bool as_top : {false, true}) {
        for (const Case& k : cases) {
            Compositor c = Compositor::with_widgets(tiny.layout, tiny.fills());
            auto panel = std::make_unique<Panel>(Rect{100, 100, 100, 100}, Colour{0, 0, 1, 1}, true);
            auto strip = std::make_unique<Panel>(Rect{100, 290, 2, 100}, Colour{0, 0, 1, 1}, true);
            if (as_top) {
                c.set_top(std::move(panel));
                c.push_overlay(std::move(strip));
            } else {
                c.push_overlay(std::move(panel));
                c.push_overlay(std::move(strip));
            }
            // Adding the overlays queued damage of its own; without this render the list would be
            // non-empty whatever damage_control did.
            drain(c, tiny);
            c.damage_control(k.id);
            EXPECT_EQ(!c.queued().empty(), k.damaged) << k.what << (as_top ? " (top)" : "");
        }
    }
    // An overlay without an opaque rectangle hides nothing.
    Compositor c = Compositor::with_widgets(tiny.layout, tiny.fills());
    c.push_overlay(std::make_unique<Panel>(Rect{0, 0, 500, 500}, Colour{0, 0, 1, 1}, false));
    drain(c, tiny);
    c.damage_control(0);
    EXPECT_EQ(queued(c), (Rects{{101, 101, 20, 20}}));
    EXPECT_EQ(message_of([&] { c.damage_control(99); }), "index out of range");
}

TEST(CompositorDamage, PagesScaleAndBadge) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    drain(c, tiny);
    // Page 0 is already shown, so there is nothing to redraw.
    c.show_page(0, 0);
    EXPECT_TRUE(c.queued().empty());
    EXPECT_EQ(message_of([&] { c.show_page(0, 9); }), "page group fx has no page 9");
    EXPECT_EQ(message_of([&] { c.show_page(1, 0); }), "index out of range");
    c.show_page(0, 2);
    EXPECT_EQ(c.shown_pages()[0], 2);
    EXPECT_EQ(queued(c), (Rects{{448, 460, 456, 104}}));
    drain(c, tiny);

    c.set_badge("abcdef");
    // Six characters make the badge 40.5 wide, from 4 to 44.5, and it runs from 552.5 down to 566.
    // Rounding outwards to whole pixels gives 41 by 14.
    EXPECT_EQ(queued(c), (Rects{{4, 552, 41, 14}}));
    drain(c, tiny);
    c.set_badge("abcdef");
    EXPECT_TRUE(c.queued().empty());
    c.set_badge(std::nullopt);
    // Removing the badge queues the area it occupied, so that the faceplate gets drawn back there.
    EXPECT_EQ(queued(c), (Rects{{4, 552, 41, 14}}));
    drain(c, tiny);
    c.set_badge(std::nullopt);
    EXPECT_TRUE(c.queued().empty());
    // Characters, not bytes: "é" is one, and a stray byte is one too.
    c.set_badge("\xC3\xA9\xFF");
    EXPECT_EQ(queued(c), (Rects{{4, 552, 17, 14}}));  // 6 + 7 × 1.5 = 16.5 wide from x 4

    c.set_scale(1.5f);
    EXPECT_EQ(c.frame_size(), (std::pair<std::uint32_t, std::uint32_t>{1680, 855}));
    EXPECT_EQ(queued(c), (Rects{{0, 0, 1680, 855}}));
    ASSERT_TRUE(c.regions()[0]);
    // Page regions are in frame pixels: 448, 460, 456 and 104, each times 1.5.
    EXPECT_EQ(*c.regions()[0], (PixelRect{672, 690, 684, 156}));
    drain(c, tiny);
    EXPECT_NE(c.crop(0, 2), nullptr);
    // Setting the scale already in use is not a no-op: it drops the cached crops and queues the
    // whole frame again.
    c.set_scale(1.5f);
    EXPECT_EQ(c.crop(0, 2), nullptr);
    EXPECT_EQ(queued(c), (Rects{{0, 0, 1680, 855}}));
}

TEST(CompositorDamage, OverlaysDamageWhatChanges) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    drain(c, tiny);
    // Popping an empty stack is allowed and queues nothing.
    c.pop_overlay();
    EXPECT_TRUE(c.queued().empty());
    c.push_overlay(std::make_unique<Panel>(Rect{10, 10, 20, 20}, Colour{0, 0, 1, 1}));
    EXPECT_EQ(queued(c), (Rects{{10, 10, 20, 20}}));
    drain(c, tiny);
    c.pop_overlay();
    EXPECT_EQ(queued(c), (Rects{{10, 10, 20, 20}}));
    EXPECT_EQ(c.overlay_count(), 0u);
    drain(c, tiny);

    std::vector<std::unique_ptr<Overlay>> first;
    first.push_back(std::make_unique<Panel>(Rect{0, 0, 10, 10}, Colour{0, 0, 1, 1}));
    c.set_overlays(std::move(first));
    drain(c, tiny);
    std::vector<std::unique_ptr<Overlay>> second;
    second.push_back(std::make_unique<Panel>(Rect{50, 50, 10, 10}, Colour{0, 0, 1, 1}));
    second.push_back(std::make_unique<Panel>(Rect{70, 50, 10, 10}, Colour{0, 0, 1, 1}));
    c.set_overlays(std::move(second));
    // Replacing the stack queues the areas of the old overlays before those of the new ones, so
    // the vacated places are repainted too.
    EXPECT_EQ(queued(c), (Rects{{0, 0, 10, 10}, {50, 50, 10, 10}, {70, 50, 10, 10}}));
    EXPECT_EQ(c.overlay_count(), 2u);
    drain(c, tiny);

    c.set_top(std::make_unique<Panel>(Rect{200, 200, 10.5f, 10}, Colour{0, 0, 1, 1}));
    // The right edge falls at 210.5 and is rounded outwards to 211, hence a width of 11.
    EXPECT_EQ(queued(c), (Rects{{200, 200, 11, 10}}));
    drain(c, tiny);
    c.set_top(std::make_unique<Panel>(Rect{300, 200, 10, 10}, Colour{0, 0, 1, 1}));
    EXPECT_EQ(queued(c), (Rects{{200, 200, 11, 10}, {300, 200, 10, 10}}));
    drain(c, tiny);
    c.set_top(nullptr);
    EXPECT_EQ(queued(c), (Rects{{300, 200, 10, 10}}));
    EXPECT_FALSE(c.has_top());
}

TEST(CompositorDamage, PrepareMergesDamageUnderEachOverlay) {
    const Tiny tiny;
    const Rects three = {{10, 10, 5, 5}, {30, 30, 5, 5}, {500, 500, 5, 5}};
    // The first two rectangles meet the overlay and are replaced by the box around both, from 10
    // to 35 each way, appended at the end. The third lies outside, stays as it is and so comes
    // first.
    const Rects merged = {{500, 500, 5, 5}, {10, 10, 25, 25}};
    struct Case {
        const char* what;
        int stacked;  // overlays over (0, 0, 100, 100) on the stack
        bool top;     // one as the top overlay
        Rects expected;
    };
    // The overlays of a case share one rectangle, so the first pass already leaves a single box
    // under it and the later passes change nothing.
    const std::vector<Case> cases = {
        {"no overlay", 0, false, three},
        {"one stacked", 1, false, merged},
        {"only the top", 0, true, merged},
        {"two stacked and a top", 2, true, merged},
    };
    for (const Case& k : cases) {
        Compositor c = tiny.compositor();
        for (int i = 0; i < k.stacked; ++i) c.push_overlay(std::make_unique<Panel>(Rect{0, 0, 100, 100}, Colour{}));
        if (k.top) c.set_top(std::make_unique<Panel>(Rect{0, 0, 100, 100}, Colour{}));
        drain(c, tiny);
        for (const PixelRect& r : three) c.damage(r);
        c.prepare();
        EXPECT_EQ(queued(c), k.expected) << k.what;
        // Preparing again must change nothing, so calling it ahead of a render can't alter the
        // list.
        c.prepare();
        EXPECT_EQ(queued(c), k.expected) << k.what << ", second prepare";
    }

    // A box merged under one overlay merges again under the next.
    Compositor c = tiny.compositor();
    c.push_overlay(std::make_unique<Panel>(Rect{0, 0, 50, 50}, Colour{}));
    c.push_overlay(std::make_unique<Panel>(Rect{40, 40, 100, 10}, Colour{}));
    drain(c, tiny);
    // Under the first overlay the last two rectangles merge to (0, 0, 47, 47); the one at x 120 is
    // outside it. That box now reaches into the second overlay, which starts at 40, and merges
    // there with the first rectangle, whose right edge is 125. Together they make 125 by 47.
    for (const PixelRect& r : Rects{{120, 42, 5, 5}, {0, 0, 5, 5}, {45, 45, 2, 2}}) c.damage(r);
    c.prepare();
    EXPECT_EQ(queued(c), (Rects{{0, 0, 125, 47}}));
}

TEST(CompositorDamage, WillDrawAndWidgetCount) {
    const Tiny tiny;  // control 3 lives on page 1 of the strip
    Compositor c = tiny.compositor();
    EXPECT_TRUE(c.will_draw(0));
    EXPECT_FALSE(c.will_draw(3));  // hidden, although the whole frame is damaged
    drain(c, tiny);
    c.damage({0, 0, 21, 21});
    EXPECT_TRUE(c.will_draw(0));  // (20, 20) is its corner pixel
    EXPECT_FALSE(c.will_draw(1));
    c.show_page(0, 1);
    // Switching pages both reveals control 3 and queues the strip it lies in; will_draw needs the
    // two together.
    EXPECT_TRUE(c.will_draw(3));
    EXPECT_EQ(message_of([&] { (void)c.will_draw(4); }), "index out of range");

    auto widgets = tiny.fills();
    widgets.pop_back();
    EXPECT_EQ(message_of([&] { Compositor::with_widgets(tiny.layout, std::move(widgets)); }),
              "one widget per control is required");
}

// A page image named in the asset store that the store does not hold yet: its crop is
// provisional until the generation moves.
constexpr std::string_view PROVISIONAL_NAME = "compositor_test_page_1x";
// For a named raster the variant's bytes hold the name to look up, not image data. Name and array
// have static storage, so they outlive the compositors whose layouts refer to them.
const std::array<raster::RasterVariant, 1> PROVISIONAL_VARIANTS = {raster::RasterVariant{
    1.0f, {reinterpret_cast<const std::uint8_t*>(PROVISIONAL_NAME.data()), PROVISIONAL_NAME.size()}}};

TEST(CompositorDamage, ProvisionalCropsExpireWithTheStoreGeneration) {
    Tiny tiny;
    tiny.pages[2] = raster::RasterSpec{raster::KIND_NAMED, PROVISIONAL_VARIANTS, {1120, 570}};
    Compositor c = tiny.compositor();
    c.show_page(0, 2);
    drain(c, tiny);
    const compositor::Crop* crop = c.crop(0, 2);
    ASSERT_NE(crop, nullptr);
    // Read instead of assumed, because the store is shared by whatever runs on this thread, and
    // this test itself leaves the counter two higher.
    const std::uint64_t generation = assets::STORE.borrow()->generation;
    EXPECT_EQ(crop->provisional, generation);
    // The placeholder has the faceplate's fallback colour.
    EXPECT_EQ(crop->pixels.pixel(0, 0), (Rgba8{32, 32, 36, 255}));
    EXPECT_EQ(c.crop(0, 0), nullptr);  // only the shown page is cut

    // While the generation stands still the placeholder is kept and nothing is queued, so waiting
    // for an asset causes no redraws.
    c.prepare();
    EXPECT_TRUE(c.queued().empty());
    c.damage_all();
    // Moves the counter by hand without supplying any bytes. The old crop must go, yet the next
    // one is again a placeholder, now stamped with the new generation.
    assets::STORE.borrow_mut()->generation = generation + 1;
    c.prepare();
    // Appended as it is, although the whole frame already covers it.
    EXPECT_EQ(queued(c), (Rects{{0, 0, 1120, 570}, {448, 460, 456, 104}}));
    EXPECT_EQ(c.crop(0, 2), nullptr);
    drain(c, tiny);
    ASSERT_NE(c.crop(0, 2), nullptr);
    EXPECT_EQ(c.crop(0, 2)->provisional, generation + 1);
    // A crop that is not shown is dropped too, but queues nothing.
    c.show_page(0, 0);
    drain(c, tiny);
    assets::STORE.borrow_mut()->generation = generation + 2;
    c.prepare();
    EXPECT_TRUE(c.queued().empty());
    EXPECT_EQ(c.crop(0, 2), nullptr);
}

// ---------------------------------------------------------------------------------------
// Rendering

bool same_pixels(const Pixmap& a, const Pixmap& b) {
    // Comparing the sizes first also keeps memcmp from reading past the end of the smaller image.
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.bytes().data(), b.bytes().data(), a.byte_size()) == 0;
}

TEST(CompositorRender, FirstRenderDrawsTheFrameThenNothingUntilDamaged) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    PlainSource source(Colour::rgba8(32, 32, 36, 255));
    Pixmap target = frame_for(c);
    EXPECT_EQ(c.render(target.view(), source, tiny.states()), (Rects{{0, 0, 1120, 570}}));
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{32, 32, 36, 255}));
    EXPECT_EQ(target.pixel(30, 30), (Rgba8{255, 0, 0, 255}));
    // The strip shows page 0's background.
    const Pixmap page = velloquine_core_testing::page_image(0, 1.0f);
    // Page images have the size of the frame, so the same coordinates apply to both.
    EXPECT_EQ(target.pixel(450, 470), page.pixel(450, 470));
    const compositor::Crop* crop = c.crop(0, 0);
    ASSERT_NE(crop, nullptr);

    // Neither the source nor the widgets draw this green, so a stray write by the second render
    // would show.
    target.fill(Colour{0, 1, 0, 1});
    Pixmap before = frame_for(c);
    before.fill(Colour{0, 1, 0, 1});
    EXPECT_TRUE(c.render(target.view(), source, tiny.states()).empty());
    EXPECT_TRUE(same_pixels(target, before));
    // Compares addresses, not contents: the crop was kept and not cut again.
    EXPECT_EQ(c.crop(0, 0), crop);
}

TEST(CompositorRender, OnlyTheDamagedRectangleReachesTheTarget) {
    // One control at the frame's corner, plus the hidden one on page 1. The damage further down
    // lies entirely inside the first.
    const Tiny tiny({{0, 0, 50, 50}});
    std::vector<std::unique_ptr<Widget>> widgets;
    for (std::size_t i = 0; i < tiny.controls.size(); ++i) widgets.push_back(std::make_unique<PaintsEverything>(0x7f));
    Compositor c = Compositor::with_widgets(tiny.layout, std::move(widgets));
    PlainSource source(Colour{0, 0, 0, 1});
    Pixmap target = frame_for(c);
    c.render(target.view(), source, tiny.states());
    target.fill(Colour{0, 1, 0, 1});
    Pixmap expected = frame_for(c);
    expected.fill(Colour{0, 1, 0, 1});
    // The widget overwrites the entire working pixmap, which is larger than the damage, 11 by 11
    // here. Only the 10 by 10 that was asked for may be copied to the target.
    for (std::uint32_t y = 0; y < 10; ++y) std::memset(expected.row(y).data(), 0x7f, 10 * 4);

    c.damage({0, 0, 10, 10});
    EXPECT_EQ(c.render(target.view(), source, tiny.states()), (Rects{{0, 0, 10, 10}}));
    EXPECT_TRUE(same_pixels(target, expected));
    // The working buffer grew to the whole frame at the first render and stays so.
    EXPECT_EQ(c.scratch_bytes(), 1120u * 570u * 4u);
}

// Widgets draw into the damage grown by one pixel on every side and clipped to the frame,
// the transform moving the frame's pixels by the working pixmap's corner.
TEST(CompositorRender, WidgetsDrawIntoTheDamageWithARingOfOnePixel) {
    using Seen = RecordsWorkingArea::Seen;
    struct Case {
        const char* what;
        float scale;
        PixelRect damage;
        Seen seen;
    };
    // In the first case the damage at (100, 200) grows to start at (99, 199) and gains two pixels
    // each way, so 30 by 40 becomes 32 by 42 and the translation is the negated corner. At a frame
    // edge one side can't grow, which is why 10 becomes 11 and not 12.
    const std::vector<Case> cases = {
        {"inside the frame", 1.0f, {100, 200, 30, 40}, {32, 42, -99.0f, -199.0f}},
        {"one pixel at zoom 1.5", 1.5f, {700, 400, 1, 1}, {3, 3, -699.0f, -399.0f}},
        {"the ring clipped at the top-left corner", 1.0f, {0, 0, 10, 10}, {11, 11, 0.0f, 0.0f}},
        {"the ring clipped at the bottom-right corner", 1.0f, {1110, 560, 10, 10}, {11, 11, -1109.0f, -559.0f}},
        {"the whole frame", 1.0f, {0, 0, 1120, 570}, {1120, 570, 0.0f, 0.0f}},
    };
    const Tiny tiny({{0, 0, 1120, 570}});  // control 0 covers the frame
    for (const Case& k : cases) {
        std::vector<std::unique_ptr<Widget>> widgets = tiny.fills();
        auto recorder = std::make_unique<RecordsWorkingArea>();
        // Taken before ownership moves on. The widget itself stays where it is, so the reference
        // holds for as long as the compositor owns it.
        RecordsWorkingArea& seen = *recorder;
        widgets[0] = std::move(recorder);
        Compositor c = Compositor::with_widgets(tiny.layout, std::move(widgets));
        c.set_scale(k.scale);
        drain(c, tiny);
        // Drops the entry made by the first render, which covered the whole frame.
        seen.seen.clear();
        c.damage(k.damage);
        drain(c, tiny);
        EXPECT_EQ(seen.seen, std::vector<Seen>{k.seen}) << k.what;
    }
}

TEST(CompositorRender, DimmedControlsFadeByteForByte) {
    struct Case {
        std::uint8_t saved;
        std::uint8_t drawn;
        bool dimmed;
        bool own_dimmed_look;
        std::uint8_t expected;
    };
    // A fade keeps 0.6 of the saved byte and takes 0.4 of the drawn one. For 128 and 200 that is
    // 76.8 + 80 = 156.8, rounded to 157. With a dimmed look of its own, or when not dimmed, the
    // drawn byte stands unchanged.
    const std::vector<Case> cases = {
        {255, 0, true, false, 153}, {0, 255, true, false, 102}, {128, 200, true, false, 157},
        {255, 0, true, true, 0},    {255, 0, false, false, 0},  {128, 200, false, false, 200},
    };
    const Tiny tiny({{20, 20, 10, 10}});
    for (const Case& k : cases) {
        std::vector<std::unique_ptr<Widget>> widgets;
        widgets.push_back(std::make_unique<PaintsEverything>(k.drawn, k.own_dimmed_look));
        // Belongs to the control on the hidden page; it never draws but is needed to make one
        // widget per control.
        widgets.push_back(std::make_unique<FillRect>(Colour{}));
        Compositor c = Compositor::with_widgets(tiny.layout, std::move(widgets));
        PlainSource source = PlainSource::bytes(k.saved);
        auto states = tiny.states();
        states[0].dimmed = k.dimmed;
        Pixmap target = frame_for(c);
        c.render(target.view(), source, states);
        // Redraws the control with a margin of five pixels. The second render must begin again
        // from the faceplate: fading on top of the earlier result would turn 153 into 92.
        c.damage({15, 15, 20, 20});
        c.render(target.view(), source, states);
        // The first and last pixels of the control, and one inside it.
        for (const auto& [x, y] : {std::pair{20u, 20u}, std::pair{29u, 29u}, std::pair{25u, 21u}}) {
            for (const std::uint8_t byte : target.row(y).subspan(std::size_t{x} * 4, 4)) {
                EXPECT_EQ(byte, k.expected) << int(k.saved) << "/" << int(k.drawn) << " at " << x << "," << y;
            }
        }
        // Outside the control the paint is not faded.
        for (const std::uint8_t byte : target.row(17).subspan(17 * 4, 4)) EXPECT_EQ(byte, k.drawn);
    }
}

TEST(CompositorRender, HiddenPagesShowTheirCropAndOverlaysDrawOnTop) {
    const Tiny tiny;  // control 3 at (466, 476, 32, 32) on page 1 of the strip
    Compositor c = tiny.compositor();
    c.push_overlay(std::make_unique<Panel>(Rect{10, 10, 100, 100}, Colour{0, 0, 1, 1}));
    c.set_top(std::make_unique<Panel>(Rect{60, 60, 100, 100}, Colour{0, 1, 0, 1}));
    PlainSource source(Colour::rgba8(32, 32, 36, 255));
    Pixmap target = frame_for(c);
    c.render(target.view(), source, tiny.states());
    // This pixel lies within control 3, whose page is hidden, so the background of page 0 has to
    // show instead of the red fill.
    EXPECT_EQ(target.pixel(480, 490), velloquine_core_testing::page_image(0, 1.0f).pixel(480, 490));
    EXPECT_EQ(target.pixel(30, 30), (Rgba8{0, 0, 255, 255}));  // the panel covers control 0
    EXPECT_EQ(target.pixel(65, 65), (Rgba8{0, 255, 0, 255}));  // the tooltip covers the panel
    // Inside control 2 and the top overlay but below the panel, so the top overlay covers controls
    // directly as well.
    EXPECT_EQ(target.pixel(105, 140), (Rgba8{0, 255, 0, 255}));

    c.show_page(0, 1);
    EXPECT_EQ(c.render(target.view(), source, tiny.states()), (Rects{{448, 460, 456, 104}}));
    EXPECT_EQ(target.pixel(480, 490), (Rgba8{255, 0, 0, 255}));
    // A strip pixel beside the control, so it shows the background of the new page.
    EXPECT_EQ(target.pixel(460, 470), velloquine_core_testing::page_image(1, 1.0f).pixel(460, 470));
    EXPECT_NE(c.crop(0, 1), nullptr);
}

TEST(CompositorRender, Badge) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    c.set_badge("abcdef");
    PlainSource source(Colour::rgba8(32, 32, 36, 255));
    Pixmap target = frame_for(c);
    c.render(target.view(), source, tiny.states());
    const Rgba8 face{32, 32, 36, 255};
    const Rgba8 box{7, 7, 8, 255};
    const Rgba8 dot{230, 230, 230, 255};
    // The bottom edge sits 4 above the frame's bottom, at 566, and a height of 13.5 puts the top
    // at 552.5.
    EXPECT_EQ(compositor::badge_area(6, 570), (Rect{4, 552.5f, 40.5f, 13.5f}));
    EXPECT_EQ(target.pixel(4, 560), box);  // the left edge is on the grid
    EXPECT_EQ(target.pixel(5, 553), box);
    // The last fully covered pixel towards the bottom right: column 44 is cut by the edge at 44.5,
    // and row 566 is already outside.
    EXPECT_EQ(target.pixel(43, 565), box);
    EXPECT_EQ(target.pixel(3, 560), face);
    EXPECT_EQ(target.pixel(45, 560), face);
    EXPECT_EQ(target.pixel(10, 551), face);
    EXPECT_EQ(target.pixel(10, 566), face);
    // Half-covered: the top and bottom rows and the right column are anti-aliased.
    for (const auto& [x, y] : {std::pair{10u, 552u}, std::pair{44u, 560u}}) {
        const Rgba8 edge = target.pixel(x, y);
        // A half-covered pixel must lie strictly between the two colours; the exact blend is left
        // open.
        EXPECT_LT(edge.r, face.r);
        EXPECT_GT(edge.r, box.r);
    }
    // "a": the middle dot of row 0 covers (8.5 .. 10, 555.5 .. 557), the left dot of row 1
    // (7 .. 8.5, 557 .. 558.5); the first cell's left column is blank in row 0.
    EXPECT_EQ(target.pixel(9, 556), dot);
    EXPECT_EQ(target.pixel(7, 557), dot);
    EXPECT_EQ(target.pixel(7, 556), box);
    // "b": the second cell starts at 7 + 6 = 13; its row 0 has the left and middle dots.
    EXPECT_EQ(target.pixel(13, 556), dot);
}

TEST(CompositorRender, RefusedCallsDrawNothing) {
    const Tiny tiny;
    Compositor c = tiny.compositor();
    PlainSource source(Colour::rgba8(32, 32, 36, 255));
    // One pixel too narrow, which is enough to be refused.
    Pixmap narrow = std::move(*Pixmap::make(1119, 570));
    EXPECT_EQ(message_of([&] { c.render(narrow.view(), source, tiny.states()); }),
              "render target must match Compositor::frame_size()");
    EXPECT_EQ(narrow.pixel(0, 0), (Rgba8{}));
    Pixmap target = frame_for(c);
    std::vector<ControlState> short_states(tiny.controls.size() - 1);
    EXPECT_EQ(message_of([&] { c.render(target.view(), source, short_states); }), "one state per control");
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{}));
    // A refused render leaves the damage queued, so a correct call afterwards still draws
    // everything.
    EXPECT_EQ(queued(c), (Rects{{0, 0, 1120, 570}}));
    // The refusal comes before any crop is cut.
    EXPECT_EQ(c.crop(0, 0), nullptr);

    PlainSource small(Colour{1, 1, 1, 1}, {1119, 570});
    EXPECT_EQ(message_of([&] { c.render(target.view(), small, tiny.states()); }),
              "faceplate image must cover the frame");
    EXPECT_EQ(target.pixel(0, 0), (Rgba8{}));

    Tiny small_pages;
    // The page still has the right height, but its 900 columns don't span the 1120 of the frame.
    small_pages.pages[0] = raster::RasterSpec{0, {}, {900, 570}};
    Compositor d = small_pages.compositor();
    EXPECT_EQ(message_of([&] { d.render(target.view(), source, small_pages.states()); }),
              "page image must cover the frame");
}

TEST(CompositorRender, SmallUpdatesAllocateNothingOnceWarm) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    raster::SkinCache skins;
    std::vector<std::unique_ptr<Widget>> widgets;
    for (const ControlSpec& control : layout.controls) widgets.push_back(widget::widget_for(control, skins));
    Compositor c = Compositor::with_widgets(layout, std::move(widgets));
    // The panel lies over a canvas, so the merged box meets only looks that draw from
    // images (vector looks build their paths anew at every draw).
    c.push_overlay(std::make_unique<Panel>(Rect{20, 480, 300, 70}, Colour{0, 0, 1, 1}));
    raster::EmbeddedRaster faceplate(velloquine_core_testing::demo_faceplate(), Colour::rgba8(32, 32, 36, 255));
    std::vector<ControlState> states(layout.controls.size());
    Pixmap target = frame_for(c);
    const std::array<layout::ControlId, 3> knobs = {velloquine_core_testing::demo_control("filter_cutoff"),
                                                    velloquine_core_testing::demo_control("lfo1_rate"),
                                                    velloquine_core_testing::demo_control("glide_time")};
    const auto step = [&](int i) {
        // Three knobs alternate with a dimmed flag that flips at every step, so six steps in a row
        // take each knob through both the dimmed and the normal look.
        const layout::ControlId id = knobs[static_cast<std::size_t>(i) % knobs.size()];
        states[id].value = static_cast<float>(i % 10) / 10.0f;
        states[id].dimmed = i % 2 == 0;
        c.damage_control(id);
        // Both lie under the panel and become one box, (30, 490, 180, 40), so the merging in
        // prepare is part of what is measured.
        c.damage({30, 490, 10, 10});  // two rectangles under the panel, merged by prepare
        c.damage({200, 520, 10, 10});
        c.render(target.view(), faceplate, states);
    };
    c.render(target.view(), faceplate, states);
    // Warms up the buffers and cached images with each combination of knob and dimming before
    // counting starts. A new cache filled on first use needs to be reached in these steps as well.
    for (int i = 0; i < 6; ++i) step(i);
    base_testing::AllocProbe probe;
    for (int i = 0; i < 30; ++i) step(i);
    EXPECT_EQ(probe.count(), 0u);
}

// ---------------------------------------------------------------------------------------
// The damage property: a target drawn by damage-only renders, step after step, equals a
// full render of the same final state by a fresh compositor.

// Where two frames first differ, or nothing when they are equal.
std::string first_difference(const Pixmap& a, const Pixmap& b) {
    // Also guards the loop below, which reads both images at coordinates taken from the first.
    if (a.width() != b.width() || a.height() != b.height()) return "sizes differ";
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        for (std::uint32_t x = 0; x < a.width(); ++x) {
            if (!(a.pixel(x, y) == b.pixel(x, y))) return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

std::vector<std::unique_ptr<Widget>> demo_widgets(raster::SkinCache& skins) {
    std::vector<std::unique_ptr<Widget>> out;
    for (const ControlSpec& control : velloquine_core_testing::demo_layout().controls)
        out.push_back(widget::widget_for(control, skins));
    return out;
}

TEST(CompositorProperty, DamageOnlyRendersEqualAFreshFullRender) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    const std::array<float, 4> scales = {1.0f, 1.5f, 0.75f, 2.0f};
    const std::array<std::string_view, 4> badges = {"", "v1.2", "build 7", "\xC3\xA9t\xC3\xA9"};
    // Fixed seeds make a failure repeatable: the engine's sequence is set by the C++ standard, and
    // pick takes a plain remainder instead of a distribution, whose results may differ between
    // library implementations.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        raster::SkinCache skins;
        Compositor c = Compositor::with_widgets(layout, demo_widgets(skins));
        raster::EmbeddedRaster faceplate(velloquine_core_testing::demo_faceplate(), Colour::rgba8(32, 32, 36, 255));
        std::vector<ControlState> states(layout.controls.size());
        for (std::size_t i = 0; i < states.size(); ++i) states[i].value = static_cast<float>(i % 7) / 6.0f;
        // Kept beside the compositor, together with badge, scale and states, so that the final
        // state can be rebuilt without asking the compositor for it, apart from the shown pages.
        std::vector<Rect> panels;  // the stacked panels' rectangles, bottom first
        std::optional<std::string> badge;
        float scale = 1.0f;
        // Lives across the steps and is replaced only on a scale change. A change that queues too
        // little damage therefore leaves stale pixels behind for the final comparison to find.
        Pixmap target = frame_for(c);
        c.render(target.view(), faceplate, states);

        for (int step = 0; step < 240; ++step) {
            const std::uint32_t what = pick(100);
            if (what < 60) {
                const auto id = static_cast<layout::ControlId>(pick(static_cast<std::uint32_t>(states.size())));
                ControlState& s = states[id];
                s.value = static_cast<float>(pick(101)) / 100.0f;
                s.hovered = pick(2);
                s.pressed = pick(4) == 0;
                s.dimmed = pick(5) == 0;
                c.damage_control(id);
            } else if (what < 72) {
                const auto group = static_cast<std::uint16_t>(pick(2));
                c.show_page(group, static_cast<std::uint16_t>(
                                       pick(static_cast<std::uint32_t>(layout.page_groups[group].pages.size()))));
            } else if (what < 82 && panels.size() < 3) {
                // Braces evaluate their elements from left to right, so the four random draws
                // happen in a fixed order.
                const Rect r{static_cast<float>(pick(1000)), static_cast<float>(pick(500)),
                             20.0f + static_cast<float>(pick(200)), 20.0f + static_cast<float>(pick(150))};
                panels.push_back(r);
                c.push_overlay(std::make_unique<Panel>(r, Colour::rgba8(40, 60, 90, 255), true));
            } else if (what < 90) {
                if (!panels.empty()) panels.pop_back();
                // Called even when no panel is left, so popping an empty stack is exercised too.
                c.pop_overlay();
            } else if (what < 97) {
                const std::string_view text = badges[pick(4)];
                // The empty entry stands for no badge at all, not for a badge without text.
                badge = text.empty() ? std::nullopt : std::optional<std::string>(text);
                c.set_badge(badge);
            } else {
                scale = scales[pick(4)];
                c.set_scale(scale);
                // The frame has a new size, so the old target no longer fits. Its replacement
                // starts without the earlier picture, and the whole-frame damage queued by
                // set_scale has to fill it.
                target = frame_for(c);
            }
            c.render(target.view(), faceplate, states);
        }

        // A separate cache, so that the reference render can't reuse skin images left by the steps
        // above.
        raster::SkinCache fresh_skins;
        Compositor fresh = Compositor::with_widgets(layout, demo_widgets(fresh_skins));
        fresh.set_scale(scale);
        // Only the end state is replayed, not the steps: scale, pages, panels from the bottom up,
        // then the badge. The control states are shared with the first compositor.
        for (std::uint16_t g = 0; g < layout.page_groups.size(); ++g) fresh.show_page(g, c.shown_pages()[g]);
        for (const Rect& r : panels)
            fresh.push_overlay(std::make_unique<Panel>(r, Colour::rgba8(40, 60, 90, 255), true));
        fresh.set_badge(badge);
        Pixmap full = frame_for(fresh);
        fresh.render(full.view(), faceplate, states);
        EXPECT_EQ(first_difference(target, full), "") << "seed " << seed << " at scale " << scale;
    }
}

}  // namespace
