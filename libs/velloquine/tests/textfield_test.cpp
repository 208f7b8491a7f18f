/*
 * Drives a text field with hand-made input events, draws and polls, and checks the text, caret,
 * anchor, scroll and reply that result. A small rig supplies the editor state the field's calls
 * need and a commit callback that records the text it is given, so editing and committing can be
 * checked apart. Caret and anchor count characters, not bytes, and the selection is the span
 * between them. Drawing is checked by comparing pixels, and the scale of a draw also sets the
 * scale at which the field measures its text, so the order of draws and edits matters. Once a
 * prompt service is set, polling hands the editing to it.
 */
#include "velloquine/textfield.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live_fixture.hpp"
#include "text_fakes.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/theme.hpp"

namespace {

using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine::textfield::TextField;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::Mods;
using velloquine_core::input::NamedKey;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;

// The text starts 6 pixels in from the left edge, so at x = 16 while nothing is scrolled. The
// right edge is at 130 and the vertical middle at 20.
constexpr Rect FIELD{10, 10, 120, 20};

// Names the alternative a reply holds, so that tables can list the expected reply as a word and a
// failed check prints it. Whatever is not one of the five tested kinds comes out as "Replace".
std::string show(const Reply& r) {
    if (std::holds_alternative<reply::Nothing>(r.kind)) return "Nothing";
    if (std::holds_alternative<reply::Redraw>(r.kind)) return "Redraw";
    if (std::holds_alternative<reply::Damage>(r.kind)) return "Damage";
    if (std::holds_alternative<reply::Close>(r.kind)) return "Close";
    if (std::holds_alternative<reply::Open>(r.kind)) return "Open";
    return "Replace";
}

// The true marks the key as going down. The field ignores releases, as the "a key release" case
// below shows, so a test built on this helper sends the press alone.
Input press_key(Key key, Mods mods = {}) { return Input{raw::KeyInput{key, mods, true}, 0.0}; }
Input character(char32_t c, Mods mods = {}) { return press_key(Key{c}, mods); }
Input named(NamedKey k, Mods mods = {}) { return press_key(Key{k}, mods); }
// The pointer helpers fix y at 20, half-way down a field with y = 10 and height 20. Tests that use
// them keep to that y and height and vary only x.
Input press(float x, Mods mods = {}) { return Input{raw::Press{mods, {x, 20.0f}, {}}, 0.0}; }
Input pointer_at(float x) { return Input{raw::Move{{}, {x, 20.0f}}, 0.0}; }
Input release(float x) { return Input{raw::Release{{}, {x, 20.0f}, {}}, 0.0}; }

// The flags of Mods stand in the order shift, alt, control, meta; the tables below also build
// combinations such as {true, false, true, false} for Shift+Control.
constexpr Mods SHIFT{true, false, false, false};
constexpr Mods ALT{false, true, false, false};
constexpr Mods CONTROL{false, false, true, false};
constexpr Mods META{false, false, false, true};

// A field whose commit records what it was given and answers a reply chosen by the test.
struct Rig {
    live_fixture::Rig editor;
    std::vector<std::string> committed;
    // Read at commit time, not when the field is made, so a test can change it between two commits
    // of the same field. Values other than "Close" and "Nothing" give Redraw.
    std::string answer = "Redraw";

    // The callback captures this, so the rig has to outlive the fields it makes and must not be
    // moved while one of them can still commit.
    TextField field(std::string_view text, Rect rect = FIELD) {
        return TextField(rect, text, [this](std::string t, velloquine::editor::EditorState&) {
            committed.push_back(std::move(t));
            if (answer == "Close") return Reply::close();
            if (answer == "Nothing") return Reply::nothing();
            return Reply::redraw();
        });
    }
    velloquine::editor::EditorState& state() { return *editor.state; }
};

// Where the caret sits in logical x.
float caret_x(const TextField& f) { return f.rect().x + 6.0f - f.scroll + f.x_of(f.caret); }

TEST(TextField, NewFieldSelectsEverythingAndCountsCharacters) {
    Rig rig;
    TextField f = rig.field("Preset");
    // Six characters with the caret at 6 and the anchor at 0 means the whole name is selected,
    // which is why the single x typed below leaves just "x" with both indices at 1.
    EXPECT_EQ(f.len(), 6u);
    EXPECT_EQ(f.caret, 6u);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_EQ(f.title, "Name");
    EXPECT_EQ(f.limit, 64u);
    EXPECT_FALSE(f.native);
    EXPECT_TRUE(f.takes_text());
    EXPECT_EQ(show(f.input(character(U'x'), rig.state())), "Redraw");
    EXPECT_EQ(f.text, "x") << "one typed letter replaces the selection";
    EXPECT_EQ(f.caret, 1u);
    EXPECT_EQ(f.anchor, 1u);

    TextField accent = rig.field("\xC3\xA9");  // é, two bytes
    EXPECT_EQ(accent.len(), 1u);
    EXPECT_EQ(accent.caret, 1u);
    EXPECT_EQ(accent.x_of(5), accent.x_of(1)) << "an index past the end measures the whole text";
    EXPECT_EQ(f.cursor(0, 0), velloquine::panel::CursorKind::TextBeam);
}

// Each row gives a text with caret and anchor, one input, and the state and reply expected after
// it. A key the field handles answers Redraw even when it changes nothing, such as Backspace at 0.
// Keys it does not handle answer Nothing, which lets the caller tell the two apart.
TEST(TextField, KeysEditTextCaretAndAnchor) {
    const std::string full(64, 'm');
    // The literal is split because a hex escape takes in as many hex digits as follow it: written
    // in one piece, \xA9b would be read as a single escape that includes the b.
    const std::string aeb =
        "a\xC3\xA9"
        "b";  // aéb
    // Worked row, "two selected": 64 letters with 10 to 12 selected lose two and gain one, giving
    // 10 + 1 + 52 = 63 with the caret at 11. The same letter typed into the full text with no
    // selection is dropped, so the limit is applied after the selection has made room.
    const struct {
        const char* name;
        std::string text;
        std::size_t caret, anchor;
        Input in;
        std::string text_out;
        std::size_t caret_out, anchor_out;
        const char* reply;
    } cases[] = {
        {"full, no selection", full, 64, 64, character(U'x'), full, 64, 64, "Redraw"},
        {"full, two selected", full, 12, 10, character(U'x'), std::string(10, 'm') + "x" + std::string(52, 'm'), 11, 11,
         "Redraw"},
        {"control character", "abc", 1, 1, character(U'\t'), "abc", 1, 1, "Redraw"},
        {"C1 control character", "abc", 1, 1, character(U'\u0085'), "abc", 1, 1, "Redraw"},
        {"Alt still types", "abc", 3, 3, character(U'x', ALT), "abcx", 4, 4, "Redraw"},
        {"multi-byte insert", "ab", 1, 1, character(U'\u00E9'), aeb, 2, 2, "Redraw"},
        {"ArrowLeft collapses", "abcd", 4, 2, named(NamedKey::ArrowLeft), "abcd", 2, 2, "Redraw"},
        {"Shift+ArrowLeft extends", "abcd", 4, 2, named(NamedKey::ArrowLeft, SHIFT), "abcd", 3, 2, "Redraw"},
        {"ArrowLeft at 0", "abcd", 0, 0, named(NamedKey::ArrowLeft), "abcd", 0, 0, "Redraw"},
        {"ArrowRight collapses", "abcd", 1, 3, named(NamedKey::ArrowRight), "abcd", 3, 3, "Redraw"},
        {"ArrowRight moves", "abcd", 1, 1, named(NamedKey::ArrowRight), "abcd", 2, 2, "Redraw"},
        {"Shift+ArrowRight at end", "abcd", 4, 1, named(NamedKey::ArrowRight, SHIFT), "abcd", 4, 1, "Redraw"},
        {"Backspace selection", "abcd", 3, 1, named(NamedKey::Backspace), "ad", 1, 1, "Redraw"},
        {"Backspace character", "abcd", 2, 2, named(NamedKey::Backspace), "acd", 1, 1, "Redraw"},
        {"Backspace multi-byte", aeb, 2, 2, named(NamedKey::Backspace), "ab", 1, 1, "Redraw"},
        {"Backspace at 0", "abcd", 0, 0, named(NamedKey::Backspace), "abcd", 0, 0, "Redraw"},
        {"Delete selection", "abcd", 1, 3, named(NamedKey::Delete), "ad", 1, 1, "Redraw"},
        {"Delete character", "abcd", 2, 2, named(NamedKey::Delete), "abd", 2, 2, "Redraw"},
        {"Delete multi-byte", aeb, 1, 1, named(NamedKey::Delete), "ab", 1, 1, "Redraw"},
        {"Delete at end", "abcd", 4, 4, named(NamedKey::Delete), "abcd", 4, 4, "Redraw"},
        {"Home", "abcd", 3, 3, named(NamedKey::Home), "abcd", 0, 0, "Redraw"},
        {"Shift+ArrowUp", "abcd", 3, 3, named(NamedKey::ArrowUp, SHIFT), "abcd", 0, 3, "Redraw"},
        {"End", "abcd", 1, 1, named(NamedKey::End), "abcd", 4, 4, "Redraw"},
        {"Shift+ArrowDown", "abcd", 1, 1, named(NamedKey::ArrowDown, SHIFT), "abcd", 4, 1, "Redraw"},
        {"Meta+A", "abcd", 2, 2, character(U'a', META), "abcd", 4, 0, "Redraw"},
        {"Meta+Shift+A", "abcd", 2, 2, character(U'A', Mods{true, false, false, true}), "abcd", 4, 0, "Redraw"},
        {"Control+A", "abcd", 2, 2, character(U'a', CONTROL), "abcd", 2, 2, "Nothing"},
        {"Meta+X", "abcd", 2, 2, character(U'x', META), "abcd", 2, 2, "Nothing"},
        {"Escape", "abcd", 2, 2, named(NamedKey::Escape), "abcd", 2, 2, "Nothing"},
        {"Tab", "abcd", 2, 2, named(NamedKey::Tab), "abcd", 2, 2, "Nothing"},
        {"PageDown", "abcd", 2, 2, named(NamedKey::PageDown), "abcd", 2, 2, "Nothing"},
        {"Unidentified", "abcd", 2, 2, named(NamedKey::Unidentified), "abcd", 2, 2, "Nothing"},
        {"a key release", "abcd", 2, 2, Input{raw::KeyInput{Key{U'x'}, {}, false}, 0.0}, "abcd", 2, 2, "Nothing"},
        {"a scroll", "abcd", 2, 2, Input{raw::Scroll{{}, {20, 20}, 0, 1}, 0.0}, "abcd", 2, 2, "Nothing"},
        {"a caret set past the end", "abcd", 9, 9, character(U'x'), "abcdx", 5, 5, "Redraw"},
    };
    for (const auto& c : cases) {
        // A new rig for each row keeps the commit record separate, so the last check shows that
        // this row's input committed nothing.
        Rig rig;
        TextField f = rig.field(c.text);
        // Replaces the select-all state a new field starts with. The indices are written without
        // any range check, which is how the last row gets a caret of 9 in a text of 4; typing then
        // brings it back to the end first and leaves it at 5.
        f.caret = c.caret;
        f.anchor = c.anchor;
        EXPECT_EQ(show(f.input(c.in, rig.state())), c.reply) << c.name;
        EXPECT_EQ(f.text, c.text_out) << c.name;
        EXPECT_EQ(f.caret, c.caret_out) << c.name;
        EXPECT_EQ(f.anchor, c.anchor_out) << c.name;
        EXPECT_TRUE(rig.committed.empty()) << c.name;
    }
}

TEST(TextField, EnterAnswersTheCommitsReplyWithACopyOfTheText) {
    for (const char* answer : {"Redraw", "Close", "Nothing"}) {
        Rig rig;
        rig.answer = answer;
        TextField f = rig.field("Deep Bass");
        // With no selection and the caret in the middle, the checks below show that Enter commits
        // the whole text and leaves the caret where it was.
        f.caret = f.anchor = 2;
        EXPECT_EQ(show(f.input(named(NamedKey::Enter), rig.state())), answer);
        // One element in the record also proves that a single Enter calls the commit once.
        EXPECT_EQ(rig.committed, std::vector<std::string>{"Deep Bass"});
        EXPECT_EQ(f.caret, 2u);
    }
}

// Pasted text is trimmed at both ends, its inner control characters become spaces, and it then
// replaces the selection up to the limit. In the first row "  ab\tc  " becomes "ab c" with the
// caret at 4; with 62 letters present there is room for two more, so "xyz" is cut to "xy". White
// space alone trims to nothing yet still removes the selection and answers Redraw.
TEST(TextField, PasteTrimsReplacesControlsAndStopsAtTheLimit) {
    const struct {
        const char* name;
        std::optional<std::string> clipboard;  // none: no clipboard service
        bool held;                             // the clipboard holds text
        std::string text;
        std::size_t caret, anchor;
        Mods mods;
        std::string text_out;
        std::size_t caret_out;
        const char* reply;
    } cases[] = {
        {"tab inside, spaces around", "  ab\tc  ", true, "", 0, 0, CONTROL, "ab c", 4, "Redraw"},
        {"Meta+V, over a selection", "xy", true, "abcd", 3, 1, META, "axyd", 3, "Redraw"},
        {"Shift+Control+V", "xy", true, "ab", 1, 1, Mods{true, false, true, false}, "axyb", 3, "Redraw"},
        {"line breaks and C1 inside", "a\nb\u0085c", true, "", 0, 0, CONTROL, "a b c", 5, "Redraw"},
        {"stops at the limit", "xyz", true, std::string(62, 'm'), 62, 62, CONTROL, std::string(62, 'm') + "xy", 64,
         "Redraw"},
        {"white space only", " \t ", true, "ab", 2, 0, CONTROL, "", 0, "Redraw"},
        {"no clipboard service", std::nullopt, false, "ab", 2, 0, CONTROL, "ab", 2, "Nothing"},
        {"no text on the clipboard", std::nullopt, true, "ab", 2, 0, CONTROL, "ab", 2, "Nothing"},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Decides whether the editor has a clipboard at all. One installed with an empty optional
        // exists but has no text to give; both situations must leave the text and the selection
        // alone and answer Nothing.
        if (c.held) rig.state().set_clipboard(text_fakes::clipboard(c.clipboard));
        TextField f = rig.field(c.text);
        f.caret = c.caret;
        f.anchor = c.anchor;
        EXPECT_EQ(show(f.input(character(U'v', c.mods), rig.state())), c.reply) << c.name;
        EXPECT_EQ(f.text, c.text_out) << c.name;
        EXPECT_EQ(f.caret, c.caret_out) << c.name;
        // The reply is a C string, so it is turned into a std::string to compare characters rather
        // than addresses. The collapse of the anchor is checked just for pastes that took place:
        // in the other rows the anchor starts at 0 while the expected caret is 2.
        if (c.reply == std::string("Redraw")) {
            EXPECT_EQ(f.anchor, c.caret_out) << c.name;
        }
    }
}

TEST(TextField, SetTextKeepsTheFirstSixtyFourCharactersAllSelected) {
    Rig rig;
    TextField f = rig.field("x");
    // A scroll other than zero to begin with, so that the zero checked at the end shows that
    // set_text resets it.
    f.scroll = 30.0f;
    std::string long_text;
    // Each é takes two bytes, so the input is 70 characters in 140 bytes. Cutting to 64 characters
    // leaves 128 bytes; a limit counted in bytes would stop at 32 characters.
    for (int i = 0; i < 70; ++i) long_text += "\xC3\xA9";
    f.set_text(long_text);
    EXPECT_EQ(f.len(), 64u);
    EXPECT_EQ(f.text.size(), 128u);
    EXPECT_EQ(f.caret, 64u);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_EQ(f.scroll, 0.0f);
}

TEST(TextField, PressesPlaceTheCaretAtTheNearestIndexAndMovesSelect) {
    Rig rig;
    TextField f = rig.field("iiii wide");
    // Where index 0 lies on screen while the scroll is 0. Adding x_of(i) to it gives the pointer
    // position exactly on index i.
    const float origin = FIELD.x + 6.0f;

    // Far left and far right.
    EXPECT_EQ(show(f.input(press(0.0f), rig.state())), "Redraw");
    EXPECT_EQ(f.caret, 0u);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_TRUE(f.selecting);
    // The release answers Nothing because no pixel changes, but it still has to clear selecting,
    // or later moves would go on dragging the caret.
    EXPECT_EQ(show(f.input(release(0.0f), rig.state())), "Nothing");
    EXPECT_FALSE(f.selecting);
    f.input(press(origin + 500.0f), rig.state());
    EXPECT_EQ(f.caret, f.len());

    // Either side of the midpoint between indices 0 and 1, and on it: the lower wins a tie.
    // In a field at x = -6 the press lands on the text's own x exactly, and half of
    // x_of(1) is as far from 0 as from x_of(1) in f32.
    TextField at_origin = rig.field("iiii wide", Rect{-6, 10, 120, 20});
    const float mid = at_origin.x_of(1) / 2.0f;
    at_origin.input(press(mid - 0.25f), rig.state());
    EXPECT_EQ(at_origin.caret, 0u);
    at_origin.input(press(mid + 0.25f), rig.state());
    EXPECT_EQ(at_origin.caret, 1u);
    at_origin.input(press(mid), rig.state());
    EXPECT_EQ(at_origin.caret, 0u) << "a tie goes to the lower index";
    // Half-way between indices 2 and 3. A quarter of a pixel to either side has to pick 2 or 3,
    // which shows that the nearest index is taken from measured widths and not from an average
    // letter width.
    const float between = (f.x_of(2) + f.x_of(3)) / 2.0f;
    f.input(press(origin + between - 0.25f), rig.state());
    EXPECT_EQ(f.caret, 2u);
    f.input(press(origin + between + 0.25f), rig.state());
    EXPECT_EQ(f.caret, 3u);
    f.input(press(origin + f.x_of(2)), rig.state());
    EXPECT_EQ(f.caret, 2u);
    EXPECT_EQ(f.anchor, 2u);

    // Shift extends from the anchor; moves while held move the caret only.
    f.input(press(origin + f.x_of(5), SHIFT), rig.state());
    // The plain press before this one left the anchor at 2, so the Shift press moves just the
    // caret and selects from 2 to 5.
    EXPECT_EQ(f.caret, 5u);
    EXPECT_EQ(f.anchor, 2u);
    const Reply moved = f.input(pointer_at(origin + f.x_of(7)), rig.state());
    // A fatal check, because std::get on the next line throws if the reply holds another
    // alternative.
    ASSERT_EQ(show(moved), "Damage");
    EXPECT_EQ(std::get<reply::Damage>(moved.kind).rects, std::vector<Rect>{FIELD});
    EXPECT_EQ(f.caret, 7u);
    EXPECT_EQ(f.anchor, 2u);
    // Releasing at the far left must not place the caret there: the check at the end still finds
    // it at 7.
    f.input(release(0.0f), rig.state());
    EXPECT_EQ(show(f.input(pointer_at(origin), rig.state())), "Nothing") << "a move after the release selects nothing";
    EXPECT_EQ(f.caret, 7u);
}

TEST(TextField, TheCaretStaysInViewAfterEveryEditAndAtAnyZoom) {
    Rig rig;
    TextField f = rig.field("", Rect{10, 10, 100, 20});
    // The text may show from 5 pixels inside the left edge to 5 inside the right, so for this
    // field the caret has to lie between 15 and 105. The lambda captures by reference and thus
    // reads the scroll and caret of the moment it is called.
    const auto in_view = [&](const char* step) {
        const float cx = caret_x(f);
        EXPECT_GE(cx, f.rect().x + 5.0f) << step;
        EXPECT_LE(cx, f.rect().x + f.rect().w - 5.0f) << step;
    };
    // Mixes wide and narrow letters, so the scroll cannot be right merely by assuming a fixed
    // step. Sixty stays below the limit of 64, so each letter really goes in.
    for (int i = 0; i < 60; ++i) {
        f.input(character(i % 3 == 0 ? U'W' : U'e'), rig.state());
        in_view("typing");
    }
    EXPECT_GT(f.scroll, 0.0f) << "sixty characters do not fit";
    // Kept to compare with the scroll after Home and End: reaching the end of the same text by
    // either way has to give the same scroll.
    const float scrolled = f.scroll;
    f.input(named(NamedKey::Home), rig.state());
    in_view("Home");
    EXPECT_EQ(f.scroll, 0.0f);
    for (int i = 0; i < 30; ++i) {
        f.input(named(NamedKey::ArrowRight), rig.state());
        in_view("ArrowRight");
    }
    f.input(named(NamedKey::End), rig.state());
    in_view("End");
    EXPECT_EQ(f.scroll, scrolled);
    for (int i = 0; i < 10; ++i) {
        f.input(named(NamedKey::Backspace), rig.state());
        in_view("Backspace");
    }
    // A press left of the text starts a selection at the visible left edge, and a move to 500, far
    // beyond the field, then has to scroll so that the caret stays visible.
    f.input(press(0.0f), rig.state());
    f.input(pointer_at(500.0f), rig.state());
    in_view("selecting past the right edge");

    // Drawing at zoom 2 measures again at that scale and keeps the caret in view there.
    auto pixmap = velloquine_core::draw::Pixmap::make(240, 60);
    ASSERT_TRUE(pixmap);
    f.draw(pixmap->view(), velloquine_core::draw::Transform::scale(2.0f, 2.0f));
    // draw can be called on a const field, as render below does, yet it updates the measuring
    // scale. A draw at a new scale is therefore not free of effect on the field.
    EXPECT_EQ(f.measure_scale, 2.0f);
    EXPECT_EQ(f.x_of(f.len()), f.lettering.width(f.text, 11.0f, 2.0f));
    in_view("after a zoom-2 draw");
}

// Draws the field into a fresh pixmap at a scale; `visible_text` false draws the text (and
// with it the caret) fully transparent.
velloquine_core::draw::Pixmap render(const TextField& f, float scale, bool visible_text, std::uint32_t w,
                                     std::uint32_t h) {
    auto pixmap = velloquine_core::draw::Pixmap::make(w, h);
    velloquine::theme::Theme theme;
    if (!visible_text) theme.text.a = 0;
    // The theme is in force just while the callback runs, so the field has to be drawn inside it
    // to pick up the transparent text colour.
    velloquine::theme::with(theme,
                            [&] { f.draw(pixmap->view(), velloquine_core::draw::Transform::scale(scale, scale)); });
    // The pixmap is reached through a dereference, so the return would ask for a copy of it
    // without the explicit move.
    return std::move(*pixmap);
}

// Device columns where two pixmaps differ.
std::vector<std::uint32_t> changed_columns(const velloquine_core::draw::Pixmap& a,
                                           const velloquine_core::draw::Pixmap& b) {
    // Both pixmaps must have the same size, since the bounds come from the first. The break
    // records a column once at its first differing row, so the list is ascending and its front and
    // back are the outermost columns.
    std::vector<std::uint32_t> columns;
    for (std::uint32_t x = 0; x < a.width(); ++x) {
        for (std::uint32_t y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

TEST(TextField, TextStaysBetweenTheInsetsAndTheCaretIsOneDevicePixel) {
    Rig rig;
    // Long text scrolled so that it crosses both insets, the caret hidden at the start.
    TextField f = rig.field("Wandering Harmonics Over Quiet Water", Rect{10, 10, 100, 20});
    // This throwaway draw makes the field measure at scale 2 before the caret and scroll are set
    // by hand. Drawing at a new scale brings the caret back into view, which would otherwise undo
    // the scroll of 40 during the first render.
    f.draw(velloquine_core::draw::Pixmap::make(1, 1)->view(), velloquine_core::draw::Transform::scale(2.0f, 2.0f));
    f.caret = f.anchor = 0;
    f.scroll = 40.0f;
    const auto with_text = render(f, 2.0f, true, 240, 60);
    const auto without = render(f, 2.0f, false, 240, 60);
    const auto columns = changed_columns(with_text, without);
    ASSERT_FALSE(columns.empty());
    EXPECT_GE(columns.front(), 30u) << "(10 + 5) x 2";
    EXPECT_LT(columns.back(), 210u) << "(10 + 100 - 5) x 2";
    EXPECT_LT(columns.front(), 40u) << "the text reaches the left inset";
    EXPECT_GT(columns.back(), 200u) << "and the right one";

    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        // With no text the caret is the one thing that the text colour affects. It stands at 10.3
        // + 6 = 16.3, so the rounded device column is 16 at scale 1, 24 at 1.5 (from 24.45) and 33
        // at 2 (from 32.6).
        TextField empty = rig.field("", Rect{10.3f, 10, 100, 20});
        const auto shown = render(empty, scale, true, 240, 60);
        const auto hidden = render(empty, scale, false, 240, 60);
        const auto caret = changed_columns(shown, hidden);
        ASSERT_EQ(caret.size(), 1u) << scale;
        EXPECT_EQ(caret[0], static_cast<std::uint32_t>(std::lround(16.3f * scale))) << scale;
    }
}

TEST(TextField, NothingOfWhatLiesBeneathShowsInsideTheField) {
    Rig rig;
    const auto panel = velloquine::theme::Theme{}.panel;
    for (const float scale : {1.0f, 2.0f}) {
        // A red row beneath, as when a rename opens over the selected row.
        auto pixmap = velloquine_core::draw::Pixmap::make(static_cast<std::uint32_t>(140 * scale),
                                                          static_cast<std::uint32_t>(40 * scale));
        velloquine_core::draw::fill_rect(pixmap->view(), Rect{0, 0, 140, 40},
                                         velloquine_core::draw::Paint::solid({1.0f, 0.0f, 0.0f, 1.0f}),
                                         velloquine_core::draw::Transform::scale(scale, scale));
        // A new field has its text selected, so the selection colour is among the pixels checked.
        const TextField f = rig.field("Bass", FIELD);
        f.draw(pixmap->view(), velloquine_core::draw::Transform::scale(scale, scale));
        const auto device = FIELD.to_physical(scale);
        for (std::uint32_t y = static_cast<std::uint32_t>(device.y); y < device.y + device.h; ++y) {
            for (std::uint32_t x = static_cast<std::uint32_t>(device.x); x < device.x + device.w; ++x) {
                const auto p = pixmap->pixel(x, y);
                // Panel, border and text are grey or white, the selection the accent over the
                // panel: nothing leans further to red than that blend (red minus green 111).
                ASSERT_LT(p.r - p.g, 130) << x << "," << y << " at scale " << scale;
                // Full opacity is checked apart from the colour, because a pixel could be grey
                // enough and still let the row beneath show through a later composition.
                ASSERT_EQ(p.a, 255u);
            }
        }
        // The corners outside the rounded border: the field's own background (the border's
        // anti-aliased edge may brighten them by a step or two).
        const std::int32_t right = device.x + static_cast<std::int32_t>(device.w) - 1;
        const std::int32_t bottom = device.y + static_cast<std::int32_t>(device.h) - 1;
        // The right and bottom were reduced by one to name the last pixel inside: at scale 2 the
        // device rectangle is 240 wide from x = 20, so the last column is 259.
        for (const auto& [x, y] : {std::pair{device.x, device.y}, std::pair{right, device.y},
                                   std::pair{device.x, bottom}, std::pair{right, bottom}}) {
            const auto p = pixmap->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            for (const auto& [got, want] : {std::pair{p.r, panel.r}, std::pair{p.g, panel.g}, std::pair{p.b, panel.b}})
                EXPECT_LE(std::abs(got - want), 2) << x << "," << y << " at scale " << scale;
        }
    }
}

// Each poll either opens a prompt, waits for the pending one, or takes its answer. The same field
// goes through these rounds in turn, so the index into the log's replies tells which prompt is
// being answered.
TEST(TextField, PollingHandsEditingToTheNativePrompt) {
    Rig rig;
    TextField f = rig.field("Deep");
    f.title = "Preset Name";
    EXPECT_EQ(show(f.poll(rig.state())), "Nothing") << "without a prompt service the field edits in place";
    EXPECT_FALSE(f.native);
    EXPECT_TRUE(f.takes_text());

    // The log is shared between the test and the fake service: the service records what it was
    // asked, and the test sends the answers through it.
    auto log = std::make_shared<text_fakes::PromptLog>();
    rig.state().set_text_prompt(text_fakes::text_prompt(log));
    EXPECT_EQ(show(f.poll(rig.state())), "Nothing");
    EXPECT_TRUE(f.native);
    EXPECT_FALSE(f.takes_text());
    ASSERT_EQ(log->asked.size(), 1u);
    // The prompt gets the title and the text as they are at the time of the poll, which is why the
    // title was set before it.
    EXPECT_EQ(log->asked[0], (std::pair<std::string, std::string>{"Preset Name", "Deep"}));
    EXPECT_EQ(show(f.poll(rig.state())), "Nothing") << "still waiting";
    EXPECT_EQ(log->asked.size(), 1u) << "a pending prompt is not opened twice";

    // A text whose commit answers Redraw: set, committed, and offered again next tick.
    log->replies[0].send(std::string("  Deeper  "));
    EXPECT_EQ(show(f.poll(rig.state())), "Redraw");
    EXPECT_EQ(f.text, "  Deeper  ");
    EXPECT_EQ(rig.committed, std::vector<std::string>{"  Deeper  "});
    EXPECT_EQ(log->dismissed, 0) << "an answered prompt is not dismissed";
    EXPECT_FALSE(f.prompt);
    EXPECT_EQ(show(f.poll(rig.state())), "Nothing");
    ASSERT_EQ(log->asked.size(), 2u);
    EXPECT_EQ(log->asked[1].second, "  Deeper  ");

    // A text whose commit closes: the poll answers the commit's reply.
    rig.answer = "Close";
    log->replies[1].send(std::string("Deepest"));
    EXPECT_EQ(show(f.poll(rig.state())), "Close");

    // A cancel closes the field.
    f.poll(rig.state());
    // The field outlives the Close reply here, so the poll above has opened a third prompt. A
    // cancel must reach the caller as Close without a commit, hence the record stays at two.
    log->replies[2].send(std::nullopt);
    EXPECT_EQ(show(f.poll(rig.state())), "Close");
    EXPECT_EQ(rig.committed.size(), 2u);

    // Dropping a field whose prompt is pending dismisses it once; a late reply is lost.
    {
        TextField gone = rig.field("Gone");
        gone.poll(rig.state());
        EXPECT_EQ(log->asked.size(), 4u);
    }
    // One dismissal for the dropped field alone: the earlier three prompts had been answered, so
    // none of them counts.
    EXPECT_EQ(log->dismissed, 1);
    // The receiver of this answer no longer exists. Sending has to do no harm and must not cause a
    // second dismissal.
    log->replies[3].send(std::string("late"));
    EXPECT_EQ(log->dismissed, 1);
}

// ask is the step that poll relies on to open a prompt: false means the field goes on editing in
// place and native stays unset, true means a prompt is open, whether newly or from before.
TEST(TextField, AskAnswersWhetherThereIsAPromptService) {
    Rig rig;
    TextField f = rig.field("Deep");
    EXPECT_FALSE(f.ask(rig.state()));
    EXPECT_FALSE(f.native);
    auto log = std::make_shared<text_fakes::PromptLog>();
    rig.state().set_text_prompt(text_fakes::text_prompt(log));
    EXPECT_TRUE(f.ask(rig.state()));
    EXPECT_TRUE(f.ask(rig.state()));
    EXPECT_EQ(log->asked.size(), 1u) << "unless one is pending";
    EXPECT_TRUE(f.native);
    EXPECT_FALSE(f.takes_text()) << "native for good";
}

}  // namespace
