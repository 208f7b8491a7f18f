/*
 * Checks how panel replies combine and how a panel is drawn through a shared, borrow-checked cell.
 * Two small panels serve as subjects: a plain one, and one derived from it that reports an opaque
 * rectangle. Replies are built from short names and turned back into text, so the combination
 * cases can be a table of strings. The drawing tests put a panel in a SharedPanel, look at it
 * through Drawn, and watch the pixels, a draw counter and the errors thrown on a conflicting
 * borrow. The last test asks the plain panel for operations it leaves to the base class.
 */
#include "velloquine/panel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "velloquine/editor.hpp"

namespace {

using velloquine::panel::Drawn;
using velloquine::panel::Panel;
using velloquine::panel::Reply;
using velloquine::panel::SharedPanel;
using velloquine_core::geom::Rect;
namespace reply = velloquine::panel::reply;
namespace update = velloquine::panel::update;

// Implements only what a panel must; every other operation keeps its default.
class Plain : public Panel {
public:
    explicit Plain(Rect rect) : rect_(rect) {}
    std::string_view kind() const override { return "plain"; }
    Rect rect() const override { return rect_; }
    void draw(velloquine_core::draw::PixmapView view,
              const velloquine_core::draw::Transform& transform) const override {
        velloquine_core::draw::fill_rect(view, rect_, velloquine_core::draw::Paint::solid({1, 1, 1, 1}), transform);
        ++draws;
    }
    velloquine::panel::CursorKind cursor(float, float) const override {
        return velloquine::panel::CursorKind::PointingHand;
    }
    Reply input(const velloquine::panel::Input&, velloquine::editor::EditorState&) override { return Reply::redraw(); }

    // Mutable because draw is const; a test reads it through a shared borrow to see that a draw
    // reached this very panel.
    mutable int draws = 0;

private:
    Rect rect_;
};

// Says it covers part of itself.
class Covering final : public Plain {
public:
    using Plain::Plain;
    std::optional<Rect> opaque() const override { return Rect{10, 10, 50, 50}; }
};

// A reply written as a short text, the Open and Replace panels told apart by their rects.
std::string show(const Reply& r) {
    // There is no catch-all overload, so a kind of reply that none of these accepts stops the
    // std::visit below from compiling.
    struct {
        std::string operator()(const reply::Nothing&) const { return "Nothing"; }
        std::string operator()(const reply::Redraw&) const { return "Redraw"; }
        std::string operator()(const reply::Close&) const { return "Close"; }
        std::string operator()(const reply::Damage& d) const {
            std::string s = "Damage(";
            // Only x is written, cut to an integer and followed by a semicolon: rectangles at x 1
            // and 2 give "Damage(1;2;)", and an empty list gives "Damage()".
            for (const auto& rect : d.rects) s += std::to_string(static_cast<int>(rect.x)) + ";";
            return s + ")";
        }
        std::string operator()(const reply::Open& o) const {
            return "Open(" + std::to_string(static_cast<int>(o.panel->rect().x)) + ")";
        }
        std::string operator()(const reply::Replace& o) const {
            return "Replace(" + std::to_string(static_cast<int>(o.panel->rect().x)) + ")";
        }
    } visit;
    return std::visit(visit, r.kind);
}

// Reply makers by a short name; a number after Open, Replace and Damage sets the rect x.
Reply make(const std::string& name) {
    if (name == "Nothing") return Reply::nothing();
    if (name == "Redraw") return Reply::redraw();
    if (name == "Close") return Reply::close();
    if (name == "Open1") return Reply::open(std::make_unique<Plain>(Rect{1, 0, 5, 5}));
    if (name == "Open2") return Reply::open(std::make_unique<Plain>(Rect{2, 0, 5, 5}));
    if (name == "Replace1") return Reply::replace(std::make_unique<Plain>(Rect{1, 0, 5, 5}));
    if (name == "Replace2") return Reply::replace(std::make_unique<Plain>(Rect{2, 0, 5, 5}));
    // Two rectangles here against one in DamageB, all with different x, so the joined text shows
    // both the order and any loss.
    if (name == "DamageA") return Reply::damage({Rect{1, 0, 1, 1}, Rect{2, 0, 1, 1}});
    if (name == "DamageB") return Reply::damage({Rect{3, 0, 1, 1}});
    if (name == "DamageNone") return Reply::damage({});
    // ADD_FAILURE marks the test as failed but doesn't leave the function, so a reply still has to
    // be returned.
    ADD_FAILURE() << "no reply named " << name;
    return Reply::nothing();
}

TEST(ReplyAnd, TheFirstActionWinsAndDrawingRequestsCombine) {
    const struct {
        const char* first;
        const char* second;
        const char* both;
    } cases[] = {
        // An action first: it stands, whatever follows.
        {"Close", "Redraw", "Close"},
        {"Open1", "Redraw", "Open(1)"},
        {"Open1", "Replace2", "Open(1)"},
        {"Replace1", "Close", "Replace(1)"},
        {"Close", "Open2", "Close"},
        // Nothing first: the second.
        {"Nothing", "DamageA", "Damage(1;2;)"},
        {"Nothing", "Nothing", "Nothing"},
        {"Nothing", "Open2", "Open(2)"},
        // An action second: it stands.
        {"Redraw", "Close", "Close"},
        {"DamageA", "Replace2", "Replace(2)"},
        // Nothing second: the first.
        {"DamageA", "Nothing", "Damage(1;2;)"},
        {"Redraw", "Nothing", "Redraw"},
        // Two damage lists join, the first's rectangles first.
        {"DamageA", "DamageB", "Damage(1;2;3;)"},
        {"DamageB", "DamageA", "Damage(3;1;2;)"},
        {"DamageNone", "DamageB", "Damage(3;)"},
        // Redraw with Redraw or Damage, either way round.
        {"Redraw", "Redraw", "Redraw"},
        {"DamageA", "Redraw", "Redraw"},
        {"Redraw", "DamageA", "Redraw"},
    };
    for (const auto& c : cases) {
        // Both replies are made anew for each row, because Open and Replace are handed a panel of
        // their own through a unique_ptr; the table holds just the names.
        EXPECT_EQ(show(Reply::and_(make(c.first), make(c.second))), c.both) << c.first << " and " << c.second;
    }
}

TEST(PanelDrawn, OpaqueRectanglePassesOnlyWithThePermission) {
    const SharedPanel covering(std::unique_ptr<Panel>(std::make_unique<Covering>(Rect{0, 0, 100, 80})));
    const SharedPanel plain(std::unique_ptr<Panel>(std::make_unique<Plain>(Rect{0, 0, 100, 80})));
    // The panel's rect differs from this rectangle, so the answer can only come from the opaque
    // override and not from rect.
    EXPECT_EQ(Drawn(covering, true).opaque(), (Rect{10, 10, 50, 50}));
    EXPECT_EQ(Drawn(covering, false).opaque(), std::nullopt);
    EXPECT_EQ(Drawn(plain, true).opaque(), std::nullopt) << "a panel without its own opaque covers nothing";
    EXPECT_EQ(Drawn(plain, true).rect(), (Rect{0, 0, 100, 80}));

    // The permission follows the theme: panels hide what is beneath only when fully opaque.
    velloquine::theme::Theme theme;
    EXPECT_TRUE(theme.opaque_panels());
    // One step below 255 is enough to withdraw the permission: a nearly opaque panel still lets
    // something through.
    theme.panel.a = 254;
    EXPECT_FALSE(theme.opaque_panels());
}

TEST(PanelDrawn, DrawsThroughTheSharedCellAndRefusesAPanelBorrowedForChanging) {
    const SharedPanel cell(std::unique_ptr<Panel>(std::make_unique<Covering>(Rect{2, 2, 4, 4})));
    Drawn drawn(cell, true);
    auto pixmap = velloquine_core::draw::Pixmap::make(8, 8);
    ASSERT_TRUE(pixmap);
    {
        // The block ends this borrow before borrow_mut is called below; kept longer, it would
        // overlap with the exclusive one.
        auto reading = cell.borrow();  // a shared borrow elsewhere is no conflict
        drawn.draw(pixmap->view(), velloquine_core::draw::Transform::identity());
    }
    // The first star reaches the unique_ptr in the cell and the second the panel. The cast holds
    // because the cell was given a Covering, which derives from Plain, where the counter lives.
    EXPECT_EQ(static_cast<const Plain&>(**cell.borrow()).draws, 1);
    // Pixel 3, 3 lies inside the rectangle that starts at 2, 2, while 0, 0 lies outside it and
    // must stay transparent.
    EXPECT_EQ(pixmap->pixel(3, 3).a, 255);
    EXPECT_EQ(pixmap->pixel(0, 0).a, 0);

    // Held to the end of the test, so the calls below meet an exclusive borrow and throw instead
    // of reading a panel that may be half changed.
    auto changing = cell.borrow_mut();
    EXPECT_THROW(drawn.rect(), base::error::ProgramError);
    EXPECT_THROW(drawn.draw(pixmap->view(), velloquine_core::draw::Transform::identity()), base::error::ProgramError);
    EXPECT_THROW(drawn.opaque(), base::error::ProgramError);
    // Without the permission the panel is not even asked.
    EXPECT_EQ(Drawn(cell, false).opaque(), std::nullopt);
}

TEST(Panel, DefaultsAskForNothing) {
    live_fixture::Rig rig;
    // Plain overrides none of the four operations asked for below, so the answers are those of the
    // base class.
    Plain panel(Rect{0, 0, 10, 10});
    EXPECT_FALSE(panel.takes_text());
    EXPECT_EQ(panel.opaque(), std::nullopt);
    EXPECT_EQ(show(panel.poll(*rig.state)), "Nothing");
    EXPECT_TRUE(std::holds_alternative<update::Nothing>(panel.update(*rig.state)));
}

}  // namespace
