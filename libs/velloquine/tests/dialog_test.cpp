/*
 * Exercises the Save As and Confirm dialogs and their helpers for placing, wrapping and drawing.
 * Inputs go straight to a dialog, and the reply is turned into a short string by show, so that the
 * kind of reply and the order of its damage can be compared at once. The Save As commit is a
 * callback of the test's rig: it refuses one name and records the others, which lets a test follow
 * a name and folder from the fields to the save. The later tests measure text with the dialog's
 * own lettering, since the line breaks depend on its widths and on the scale.
 */
#include "velloquine/dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/numeric.hpp"
#include "live_fixture.hpp"
#include "text_fakes.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/list.hpp"
#include "velloquine/presets.hpp"

namespace {

using base::result::failure;
using velloquine::dialog::Button;
using velloquine::dialog::centred_over;
using velloquine::dialog::Confirm;
using velloquine::dialog::SaveAs;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::NamedKey;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;

// The right edge is at 380 and the bottom at 210, and the expected regions follow from that: the
// action button, for example, ends 10 inside both, at 370 and 200.
constexpr Rect DIALOG{100, 80, 280, 130};

Input press(float x, float y) { return Input{raw::Press{{}, {x, y}, {}}, 0.0}; }
Input release(float x, float y) { return Input{raw::Release{{}, {x, y}, {}}, 0.0}; }
Input pointer_at(float x, float y) { return Input{raw::Move{{}, {x, y}}, 0.0}; }
// Passing false for down builds the release of the key, which must not trigger anything a second
// time.
Input key(NamedKey k, bool down = true) { return Input{raw::KeyInput{Key{k}, {}, down}, 0.0}; }
Input typed(char32_t c) { return Input{raw::KeyInput{Key{c}, {}, true}, 0.0}; }

// A damage reply lists the top left corner of each rectangle in order, cut to whole numbers:
// "Damage 298,178 220,178" is the action button followed by Cancel. The order is part of what the
// tests compare.
std::string show(const Reply& r) {
    if (std::holds_alternative<reply::Nothing>(r.kind)) return "Nothing";
    if (std::holds_alternative<reply::Redraw>(r.kind)) return "Redraw";
    if (std::holds_alternative<reply::Close>(r.kind)) return "Close";
    if (std::holds_alternative<reply::Open>(r.kind)) return "Open";
    if (std::holds_alternative<reply::Replace>(r.kind)) return "Replace";
    std::string s = "Damage";
    for (const Rect& rect : std::get<reply::Damage>(r.kind).rects) {
        s += " " + std::to_string(static_cast<int>(rect.x)) + "," + std::to_string(static_cast<int>(rect.y));
    }
    return s;
}

std::vector<std::string> twelve() {
    std::vector<std::string> out;
    // "Folder k" sits at index k - 1, and the chooser puts the root in front, so it appears there
    // as row k.
    for (int i = 1; i <= 12; ++i) out.push_back("Folder " + std::to_string(i));
    return out;
}

// A Save As whose commit refuses the name "taken" and otherwise records the save and closes.
struct Rig {
    live_fixture::Rig editor;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    // The dialog's callback captures this rig by pointer, so the rig has to outlive the dialog and
    // must not be moved while one exists. The view is 800 wide, and its height can be chosen per
    // case.
    std::unique_ptr<SaveAs> dialog(std::optional<std::string> folder = std::nullopt,
                                   std::vector<std::string> folders = twelve(), float bounds_h = 600.0f,
                                   Rect rect = DIALOG) {
        return std::make_unique<SaveAs>(rect, "Warm Pad", std::move(folder), std::move(folders), 800.0f, bounds_h,
                                        [this](std::string name, std::optional<std::string> folder,
                                               velloquine::editor::EditorState&) -> base::result::Result<Reply> {
                                            // A failure keeps the dialog open with this text as
                                            // its message, whereas a success hands the reply below
                                            // on to the caller of the input.
                                            if (name == "taken")
                                                return failure("a preset called \u201Ctaken\u201D already exists");
                                            saved.emplace_back(std::move(name), std::move(folder));
                                            return Reply::close();
                                        });
    }
    velloquine::editor::EditorState& state() { return *editor.state; }
};

TEST(SaveAs, RegionsFollowTheDialogRectangle) {
    Rig rig;
    const auto d = rig.dialog();
    EXPECT_EQ(d->name_rect(), (Rect{162, 90, 208, 20}));
    EXPECT_EQ(d->name.rect(), d->name_rect());
    EXPECT_EQ(d->folder_rect(), (Rect{162, 118, 208, 20}));
    EXPECT_EQ(d->button_rect(Button::Cancel), (Rect{220, 178, 72, 22}));
    EXPECT_EQ(d->button_rect(Button::Action), (Rect{298, 178, 72, 22}));
    EXPECT_EQ(d->error_rect(), (Rect{110, 142, 260, 32})) << "the band between the folder box and the buttons";
    EXPECT_EQ(d->opaque(), (Rect{103, 83, 274, 124}));
    EXPECT_EQ(d->name.title, "Save Preset As");
    // "Warm Pad" has 8 characters: the caret stands at the end and the anchor at the start, so the
    // first key typed replaces the proposal.
    EXPECT_EQ(d->name.caret, 8u);
    EXPECT_EQ(d->name.anchor, 0u) << "the proposed name is all selected";
    EXPECT_TRUE(d->takes_text());
    EXPECT_FALSE(d->asked);
    // The two points with a hand lie on the action button and on Cancel; (200, 100) is in the name
    // field and keeps the arrow.
    EXPECT_EQ(d->cursor(300, 180), velloquine::panel::CursorKind::PointingHand);
    EXPECT_EQ(d->cursor(221, 179), velloquine::panel::CursorKind::PointingHand);
    EXPECT_EQ(d->cursor(200, 100), velloquine::panel::CursorKind::Arrow);
    // The opaque part is the rectangle less 3 on each side. A width of 6 leaves nothing, and the
    // dialog then reports no opaque area instead of an empty one.
    EXPECT_EQ(rig.dialog(std::nullopt, {}, 600, Rect{0, 0, 6, 40})->opaque(), std::nullopt);
}

TEST(DialogDrawing, CentredOverClampsInsideTheBoundsAndRounds) {
    // The unclamped position is the outer centre less half the size. In the first case x = 50 -
    // 140 = -90 becomes 2, and y = 125 - 65 = 60 stays. For a dialog larger than the bounds the
    // far limit would be negative (800 - 2 - 900 = -102), so the near limit of 2 has to win.
    const struct {
        Rect outer;
        float w, h, bw, bh;
        Rect out;
    } cases[] = {
        {{0, 100, 100, 50}, 280, 130, 800, 600, {2, 60, 280, 130}},     // centred at x = -90
        {{780, 100, 20, 50}, 280, 130, 800, 600, {518, 60, 280, 130}},  // 800 - 2 - 280
        {{0, 0, 101, 101}, 50, 50, 800, 600, {26, 26, 50, 50}},         // 25.5 rounds away from zero
        {{0, 500, 100, 100}, 50, 200, 800, 600, {25, 398, 50, 200}},    // 600 - 2 - 200
        {{300, 300, 10, 10}, 900, 700, 800, 600, {2, 2, 900, 700}},     // larger than the bounds
    };
    for (const auto& c : cases) EXPECT_EQ(centred_over(c.outer, c.w, c.h, c.bw, c.bh), c.out) << c.out.x;
}

TEST(SaveAs, TheFolderChooserShowsEightRowsScrolledToTheChoiceAndPlacesItInTheView) {
    // The chooser opens 1 below the folder box, at 118 + 20 + 1 = 139, with up to eight rows of 18
    // plus 6. With the dialog at y = 240 and a view 400 high it would end at 449, so it goes above
    // the box: 278 - 1 - 150 = 127. The chosen row is centred where the list allows: row 6 scrolls
    // to 108 - 63 = 45, and row 3 would give -9 and stays at 0.
    const struct {
        const char* name;
        std::optional<std::string> folder;
        std::size_t folders;
        float bounds_h;
        Rect dialog;
        Rect chooser;
        std::size_t row;
        float scroll;
    } cases[] = {
        // V = 144; row 10: 180 - 63 = 117, limited to 18 x 13 - 144 = 90.
        {"12 folders, the tenth chosen", "Folder 10", 12, 600, DIALOG, {162, 139, 208, 150}, 10, 90},
        {"12 folders, the third chosen", "Folder 3", 12, 600, DIALOG, {162, 139, 208, 150}, 3, 0},
        {"12 folders, the sixth chosen", "Folder 6", 12, 600, DIALOG, {162, 139, 208, 150}, 6, 45},
        {"an unknown folder is the root", "Elsewhere", 12, 600, DIALOG, {162, 139, 208, 150}, 0, 0},
        {"the root", std::nullopt, 12, 600, DIALOG, {162, 139, 208, 150}, 0, 0},
        {"no folders", std::nullopt, 0, 600, DIALOG, {162, 139, 208, 24}, 0, 0},
        {"near the bottom: above the box", "Folder 1", 12, 400, Rect{100, 240, 280, 130}, {162, 127, 208, 150}, 1, 0},
        {"never above y = 2", "Folder 1", 12, 250, DIALOG, {162, 2, 208, 150}, 1, 0},
        {"just fits below", std::nullopt, 2, 80 + 59 + 60 + 2, DIALOG, {162, 139, 208, 60}, 0, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        std::vector<std::string> folders = twelve();
        // No case asks for more than the twelve names, so this only shortens the list and never
        // adds blank ones.
        folders.resize(c.folders);
        const auto d = rig.dialog(c.folder, folders, c.bounds_h, c.dialog);
        const auto chooser = d->folder_list();
        EXPECT_EQ(chooser->rect(), c.chooser) << c.name;
        // One row more than there are folders, because the root is listed first as
        // "Uncategorised".
        EXPECT_EQ(chooser->items.size(), c.folders + 1) << c.name;
        EXPECT_EQ(chooser->items.front(), "Uncategorised") << c.name;
        // A folder that is not in the list selects row 0, so the chooser opens with a valid
        // selection even then.
        EXPECT_EQ(chooser->selected, c.row) << c.name;
        EXPECT_EQ(chooser->scroll, c.scroll) << c.name;
    }
}

TEST(SaveAs, PickingAFolderStoresItAndClosesTheChooser) {
    Rig rig;
    auto d = rig.dialog("Folder 2");
    const Reply opened = d->input(press(200, 125), rig.state());
    ASSERT_TRUE(std::holds_alternative<reply::Open>(opened.kind)) << "a press on the folder box opens the chooser";
    // The chooser stays owned by the opened reply, which therefore has to live to the end of the
    // test for these references to hold.
    auto& chooser = *std::get<reply::Open>(opened.kind).panel;
    EXPECT_EQ(chooser.rect(), (Rect{162, 139, 208, 150}));

    auto& list = dynamic_cast<velloquine::list::List&>(chooser);
    // Runs one update of the dialog and returns the damage it reports, or nothing. An update uses
    // up the pending change, so each call answers for what happened since the last one.
    const auto updated = [&] {
        const auto u = d->update(rig.state());
        const auto* damage = std::get_if<velloquine::panel::update::Damage>(&u);
        return damage != nullptr ? damage->rects : std::vector<Rect>{};
    };
    EXPECT_TRUE(updated().empty());
    EXPECT_EQ(show(list.pick(4, rig.state())), "Close");
    // The chooser writes into a cell it shares with the dialog, so the choice reaches the dialog
    // without a reply that carries it.
    EXPECT_EQ(*d->folder.borrow(), std::optional<std::string>("Folder 4")) << "row k is folder k - 1";
    EXPECT_EQ(updated(), std::vector<Rect>{d->folder_rect()}) << "the box shows the new folder";
    EXPECT_TRUE(updated().empty()) << "once";
    EXPECT_EQ(show(list.pick(0, rig.state())), "Close");
    EXPECT_EQ(*d->folder.borrow(), std::nullopt) << "row 0 is the root";

    // The choice reaches the commit.
    list.pick(12, rig.state());
    EXPECT_EQ(show(d->save(rig.state())), "Close");
    ASSERT_EQ(rig.saved.size(), 1u);
    // The name was never edited, so the proposed "Warm Pad" is saved together with the folder
    // picked last.
    EXPECT_EQ(rig.saved[0], (std::pair<std::string, std::optional<std::string>>{"Warm Pad", "Folder 12"}));
}

TEST(SaveAs, ARefusedSaveShowsItsMessageAndALaterSaveAnswersTheCallback) {
    Rig rig;
    auto d = rig.dialog();
    d->name.set_text("taken");
    // The point (300, 185) is on the action button. The commit refuses, so the dialog repaints
    // with the message instead of closing.
    EXPECT_EQ(show(d->input(press(300, 185), rig.state())), "Redraw") << "Save refused";
    EXPECT_EQ(d->error, std::optional<std::string>("a preset called \u201Ctaken\u201D already exists"));
    EXPECT_TRUE(rig.saved.empty());

    // Typing goes to the name field; Enter saves; its release goes to the field.
    EXPECT_EQ(show(d->input(typed(U'X'), rig.state())), "Redraw");
    // The typed letter replaces "taken" as a whole and does not follow it, so the text set before
    // was still selected.
    EXPECT_EQ(d->name.text, "X");
    EXPECT_EQ(show(d->input(key(NamedKey::Enter), rig.state())), "Close");
    EXPECT_EQ(rig.saved.size(), 1u);
    // The release of Enter must not save again, which is why the number of saves is checked once
    // more below.
    EXPECT_EQ(show(d->input(key(NamedKey::Enter, false), rig.state())), "Nothing");
    EXPECT_EQ(rig.saved.size(), 1u);

    EXPECT_EQ(show(d->input(press(230, 185), rig.state())), "Close") << "Cancel";
    // The point (105, 200) is inside the dialog but on no control; the press is answered with a
    // repaint and saves nothing.
    EXPECT_EQ(show(d->input(press(105, 200), rig.state())), "Redraw") << "anywhere else";
    EXPECT_EQ(show(d->input(Input{raw::Scroll{{}, {200, 100}, 0, 1}, 0.0}, rig.state())), "Nothing");
    EXPECT_EQ(rig.saved.size(), 1u);
}

TEST(SaveAs, MovesCombineTheNameFieldsReplyWithHoverDamage) {
    Rig rig;
    auto d = rig.dialog();
    // Moving onto a button damages that button alone. When the pointer goes from one to the other,
    // the button it left comes first, since both change their look.
    EXPECT_EQ(show(d->input(pointer_at(300, 185), rig.state())), "Damage 298,178") << "onto Save";
    EXPECT_EQ(d->hover, Button::Action);
    EXPECT_EQ(show(d->input(pointer_at(301, 186), rig.state())), "Nothing") << "no change";
    EXPECT_EQ(show(d->input(pointer_at(230, 185), rig.state())), "Damage 298,178 220,178") << "old first";
    EXPECT_EQ(show(d->input(pointer_at(200, 100), rig.state())), "Damage 220,178") << "off the buttons";
    EXPECT_EQ(d->hover, std::nullopt);

    // While the name field is selecting, its damage comes first.
    EXPECT_EQ(show(d->input(press(170, 100), rig.state())), "Redraw");
    EXPECT_TRUE(d->name.selecting);
    // Two replies are merged here: the selection in the name field still follows the pointer,
    // although it is over the button, and the button's hover changes. The next move stays on the
    // button, so only the field's damage is left.
    EXPECT_EQ(show(d->input(pointer_at(300, 185), rig.state())), "Damage 162,90 298,178");
    EXPECT_EQ(show(d->input(pointer_at(302, 185), rig.state())), "Damage 162,90");
    EXPECT_EQ(show(d->input(release(302, 185), rig.state())), "Nothing");
    EXPECT_FALSE(d->name.selecting);
}

TEST(SaveAs, PollingAsksForTheNativePromptAndSavesItsText) {
    Rig rig;
    auto d = rig.dialog();
    // Polling before a prompt service exists must leave asked unset; otherwise a service that
    // arrives later would not be asked.
    EXPECT_EQ(show(d->poll(rig.state())), "Nothing");
    EXPECT_FALSE(d->asked) << "without a prompt service it keeps asking";

    auto log = std::make_shared<text_fakes::PromptLog>();
    rig.state().set_text_prompt(text_fakes::text_prompt(log));
    EXPECT_EQ(show(d->poll(rig.state())), "Nothing");
    EXPECT_TRUE(d->asked);
    // Once the native prompt supplies the text, the dialog no longer claims the keyboard.
    EXPECT_FALSE(d->takes_text());
    ASSERT_EQ(log->asked.size(), 1u);
    EXPECT_EQ(log->asked[0], (std::pair<std::string, std::string>{"Save Preset As", "Warm Pad"}));

    // A cancel keeps the dialog; a press on the name field asks again.
    log->replies[0].send(std::nullopt);
    EXPECT_EQ(show(d->poll(rig.state())), "Nothing");
    EXPECT_FALSE(d->name.prompt);
    EXPECT_EQ(show(d->poll(rig.state())), "Nothing");
    EXPECT_EQ(log->asked.size(), 1u) << "a cancelled prompt is not reopened by polling";
    EXPECT_EQ(show(d->input(press(170, 100), rig.state())), "Redraw");
    ASSERT_EQ(log->asked.size(), 2u);

    // A refused text shows the message; the next text saves at once.
    log->replies[1].send(std::string("taken"));
    EXPECT_EQ(show(d->poll(rig.state())), "Redraw");
    EXPECT_EQ(d->name.text, "taken");
    EXPECT_TRUE(d->error);
    d->input(press(170, 100), rig.state());
    // This is the third prompt: the first was cancelled, the second refused, and the press just
    // before opened this one.
    log->replies[2].send(std::string("Glass"));
    EXPECT_EQ(show(d->poll(rig.state())), "Close");
    ASSERT_EQ(rig.saved.size(), 1u);
    EXPECT_EQ(rig.saved[0].first, "Glass");
    // Prompts that were answered or cancelled do not count as dismissed; that is reserved for one
    // still open when its dialog goes away.
    EXPECT_EQ(log->dismissed, 0);

    // Dropping the dialog with a prompt open dismisses it.
    d->input(press(170, 100), rig.state());
    d.reset();
    EXPECT_EQ(log->dismissed, 1);
}

TEST(Confirm, ButtonsEnterAndHover) {
    live_fixture::Rig editor;
    // Declared before the dialog because its callback refers to the counter, which has to outlive
    // it.
    int actions = 0;
    // The title is split after the opening quote because a hex escape takes in as many hex digits
    // as follow: the B and the a of "Bass" would become part of it. The closing quote is followed
    // by a question mark and needs no split.
    Confirm c(DIALOG,
              "Delete \xE2\x80\x9C"
              "Bass\xE2\x80\x9D?",
              "Delete", [&](velloquine::editor::EditorState&) {
                  ++actions;
                  return Reply::close();
              });
    auto& state = *editor.state;
    EXPECT_EQ(c.button_rect(Button::Cancel), (Rect{220, 178, 72, 22}));
    EXPECT_EQ(c.button_rect(Button::Action), (Rect{298, 178, 72, 22}));
    EXPECT_EQ(c.opaque(), (Rect{103, 83, 274, 124}));
    EXPECT_FALSE(c.takes_text());
    EXPECT_EQ(c.cursor(300, 185), velloquine::panel::CursorKind::PointingHand);

    EXPECT_EQ(show(c.input(press(230, 185), state)), "Close") << "Cancel";
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(show(c.input(press(300, 185), state)), "Close") << "the action's reply";
    EXPECT_EQ(actions, 1);
    // Enter runs the action just as the button does, and its release does not. Other keys, even a
    // typed y, are ignored.
    EXPECT_EQ(show(c.input(key(NamedKey::Enter), state)), "Close");
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(show(c.input(key(NamedKey::Enter, false), state)), "Nothing");
    EXPECT_EQ(show(c.input(typed(U'y'), state)), "Nothing");
    EXPECT_EQ(show(c.input(press(150, 100), state)), "Redraw");
    EXPECT_EQ(actions, 2);

    EXPECT_EQ(show(c.input(pointer_at(300, 185), state)), "Damage 298,178");
    EXPECT_EQ(show(c.input(pointer_at(300, 190), state)), "Nothing");
    EXPECT_EQ(show(c.input(pointer_at(230, 190), state)), "Damage 298,178 220,178");
    // A pointer outside the dialog clears the hover, so the button it left is repainted.
    EXPECT_EQ(show(c.input(pointer_at(10, 10), state)), "Damage 220,178");
    EXPECT_EQ(show(c.input(release(10, 10), state)), "Nothing");
}

// The store's refusal of a name: a name of `words` words, the first holding a slash.
std::string refusal(std::size_t words) {
    std::string name = "Warm/Pad";
    // The count is of words added to the first: 0 gives "Warm/Pad" and 2 gives "Warm/Pad Pad Pad".
    // The message grows with it in small steps.
    for (std::size_t i = 0; i < words; ++i) name += " Pad";
    return velloquine::presets::valid_name(name).message();
}

// Undoes a wrap that broke at single spaces and dropped nothing. Text lost to an ellipsis, or a
// word cut in two, makes the result differ from the message.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : " ") + line;
    return out;
}

// The longest refusal the dialog shows whole, and the next longer one.
std::pair<std::string, std::string> longest_shown(const SaveAs& d, float scale) {
    std::string shown;
    // Lengthens the refusal a word at a time until joining the wrapped lines no longer gives the
    // message back, then returns the last that fitted and the first that did not. The limit of 64
    // keeps the search finite if the message should stop growing.
    for (std::size_t words = 0; words < 64; ++words) {
        std::string message = refusal(words);
        if (joined(velloquine::dialog::wrap(d.lettering, message, d.error_rect().w, 2, scale)) != message)
            return {shown, message};
        shown = std::move(message);
    }
    // ASSERT cannot be used in a function with a result, so the failure is recorded and a pair of
    // empty strings returned.
    ADD_FAILURE() << "every refusal fits";
    return {};
}

TEST(SaveAs, TheCommitsMessageShowsWholeOnUpToTwoLinesAboveTheButtons) {
    for (const float scale : {1.0f, 2.0f}) {
        Rig rig;
        auto d = rig.dialog();
        EXPECT_TRUE(d->error_lines(scale).empty());
        // The limit is searched for at each scale separately, because text widths, and with them
        // the line breaks, may differ between scales.
        const auto [longest, longer] = longest_shown(*d, scale);
        for (const std::string& message : {std::string("a preset called \u201Ctaken\u201D already exists"),
                                           velloquine::presets::valid_name(" ").message(), refusal(0), longest}) {
            d->error = message;
            const std::vector<std::string> lines = d->error_lines(scale);
            EXPECT_EQ(joined(lines), message) << "scale " << scale;
            EXPECT_LE(lines.size(), 2u) << message;
            for (const std::string& line : lines)
                EXPECT_LE(d->lettering.width(line, 11.0f, scale), d->error_rect().w) << line;
        }
        // Relies on the order of the list above: the longest message came last and is still the
        // dialog's error here.
        EXPECT_EQ(d->error_lines(scale).size(), 2u) << "the longest fills both lines";

        // One word more: the second line ends in an ellipsis, still within the band.
        d->error = longer;
        const std::vector<std::string> cut = d->error_lines(scale);
        ASSERT_EQ(cut.size(), 2u);
        EXPECT_EQ(cut[0], d->error_lines(scale)[0]);
        ASSERT_TRUE(cut[1].ends_with("\u2026")) << cut[1];
        // The ellipsis takes three bytes in UTF-8, so this leaves the text that was kept before
        // it.
        const std::string kept = cut[1].substr(0, cut[1].size() - 3);
        // The 1 stands for the space that was dropped at the line break. What is shown must be an
        // unbroken start of the message, with nothing skipped between the lines.
        EXPECT_EQ(longer.substr(0, cut[0].size() + 1 + kept.size()), cut[0] + " " + kept);
        EXPECT_LE(d->lettering.width(cut[1], 11.0f, scale), d->error_rect().w);
    }
}

TEST(Wrap, BreaksAtSpacesCutsOverlongWordsAndEndsWhatDoesNotFitWithAnEllipsis) {
    const auto lettering = velloquine::tooltip::Lettering::shared();
    // Words are cut between characters, not bytes: eight of these are 16 bytes, and a cut at an
    // odd byte would leave broken UTF-8 on both lines.
    const std::string e = "\u00E9";  // two bytes, one character
    const std::string e8 = e + e + e + e + e + e + e + e;
    const struct {
        std::string text;
        std::string measure;  // the lines are as wide as this text
        std::size_t lines;
        std::vector<std::string> expected;
    } cases[] = {
        {"", "nnnn", 2, {}},
        {"   ", "nnnn", 2, {}},
        {"nn nn", "nnnn", 0, {}},
        {"  nnnn  ", "nnnn", 2, {"nnnn"}},
        {"nnnn  nnnn nnnn", "nnnnnnnn", 3, {"nnnn", "nnnn", "nnnn"}},
        {"nn nn nnnnnnnnnnnn", "nnnnnnnn", 3, {"nn nn", "nnnnnnnn", "nnnn"}},
        {e8 + e8, e8, 2, {e8, e8}},
        {"ab", "", 3, {"a", "b"}},
    };
    for (const auto& c : cases) {
        for (const float scale : {1.0f, 2.0f}) {
            const float width = lettering.width(c.measure, 11.0f, scale);
            EXPECT_EQ(velloquine::dialog::wrap(lettering, c.text, width, c.lines, scale), c.expected)
                << "'" << c.text << "' at scale " << scale;
        }
    }

    for (const float scale : {1.0f, 2.0f}) {
        const float width = lettering.width("nnnnnnnn", 11.0f, scale);
        // A line holds eight n, so "nnnn nnnn" with its space is too wide and the first line takes
        // one word. The remaining two do not fit on the second line either, which forces the
        // ellipsis.
        const auto lines = velloquine::dialog::wrap(lettering, "nnnn nnnn nnnn", width, 2, scale);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "nnnn");
        ASSERT_TRUE(lines[1].ends_with("\u2026")) << lines[1];
        // More than three bytes means that some text stands before the ellipsis.
        EXPECT_GT(lines[1].size(), 3u) << "as much as fits before the ellipsis";
        EXPECT_TRUE(std::string("nnnn nnnn").starts_with(lines[1].substr(0, lines[1].size() - 3))) << lines[1];
        EXPECT_LE(lettering.width(lines[1], 11.0f, scale), width);
    }
}

// Renders a dialog at a scale into a fresh pixmap.
velloquine_core::draw::Pixmap render(const velloquine::panel::Panel& panel, float scale) {
    // An area of 400 x 240 holds the whole test dialog, which ends at (380, 210).
    auto pixmap = velloquine_core::draw::Pixmap::make(static_cast<std::uint32_t>(400 * scale),
                                                      static_cast<std::uint32_t>(240 * scale));
    panel.draw(pixmap->view(), velloquine_core::draw::Transform::scale(scale, scale));
    // The pixmap sits inside an optional, and returning its content by name would not move it,
    // hence the explicit move.
    return std::move(*pixmap);
}

// Where two renders differ: the rightmost device column and the rows, top to bottom.
struct Ink {
    // Starts at -1 so that no difference at all gives an inked width of 0.
    std::int32_t right = -1;
    std::vector<std::int32_t> rows;
};

TEST(SaveAs, TheMessageIsDrawnWholeInsideItsBandAtEveryZoom) {
    for (const float scale : {1.0f, 2.0f}) {
        Rig rig;
        auto d = rig.dialog();
        // The picture without a message is the reference: whatever differs from it later was drawn
        // for the message.
        const auto before = render(*d, scale);
        const auto area = d->error_rect().to_physical(scale);
        for (const std::string& message : {std::string("a preset called \u201Ctaken\u201D already exists"),
                                           longest_shown(*d, scale).first, longest_shown(*d, scale).second}) {
            d->error = message;
            const auto after = render(*d, scale);
            Ink ink;
            // Going row by row keeps the collected rows in ascending order, so a look at the last
            // one is enough to list each row once.
            for (std::uint32_t y = 0; y < before.height(); ++y) {
                for (std::uint32_t x = 0; x < before.width(); ++x) {
                    if (before.pixel(x, y) == after.pixel(x, y)) continue;
                    const auto px = static_cast<std::int32_t>(x);
                    const auto py = static_cast<std::int32_t>(y);
                    // Stops at the first pixel outside the band, as a misplaced message would
                    // otherwise report thousands of them.
                    ASSERT_TRUE(px >= area.x && px < area.x + static_cast<std::int32_t>(area.w) && py >= area.y &&
                                py < area.y + static_cast<std::int32_t>(area.h))
                        << "pixel " << x << "," << y << " at scale " << scale << " for " << message;
                    ink.right = std::max(ink.right, px);
                    if (ink.rows.empty() || ink.rows.back() != py) ink.rows.push_back(py);
                }
            }
            // Each line is inked out to its own width: the end of the message is drawn.
            const auto lines = d->error_lines(scale);
            float widest = 0.0f;
            for (const auto& l : lines) widest = base::numeric::max(widest, d->lettering.width(l, 11.0f, scale));
            // The widest line should be inked to its end. Two editor units are allowed, because
            // the ink of the last glyph may stop short of the width measured for it.
            EXPECT_GE(static_cast<float>(ink.right + 1), (d->error_rect().x + widest) * scale - 2.0f * scale)
                << message << " at scale " << scale;
            // Two lines: ink above and below the band's middle.
            const float middle = (d->error_rect().y + d->error_rect().h / 2.0f) * scale;
            ASSERT_FALSE(ink.rows.empty()) << message;
            if (lines.size() == 2) {
                EXPECT_LT(static_cast<float>(ink.rows.front()), middle) << message;
                EXPECT_GE(static_cast<float>(ink.rows.back()), middle) << message;
            }
        }
    }
}

}  // namespace
