// The dialogs and the text field on the editor view's panel stack, over the test product.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/list.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace raw = velloquine_core::input::raw;
namespace vt = velloquine_testing;
using velloquine::editor::EditorView;
using velloquine::panel::Input;
using velloquine_core::geom::Rect;
using velloquine_core::input::Key;
using velloquine_core::input::Mods;
using velloquine_core::input::NamedKey;
using velloquine_core::input::Position;

// view is built from product's state, so product is declared first and destroyed last. The clock
// moves only in tick(), so inputs sent between two ticks carry the same time.
struct Rig {
    vt::Product product;
    std::optional<EditorView> view;
    double now = 1000.0;

    Rig() { view.emplace(product.state(), vt::raster()); }
    velloquine::editor::EditorState& state() { return product.state(); }
    void in(velloquine_core::input::RawKind kind) { view->handle(state(), Input{std::move(kind), now}); }
    void click(Position p) {
        in(raw::Press{{}, p, {}});
        in(raw::Release{{}, p, {}});
    }
    // Takes the rectangle from the layout rather than fixed numbers, and opens the dialog with an
    // ordinary press and release at the control's centre.
    void open(const char* control) {
        const Rect r = vt::layout().controls[vt::control(control)].rect;
        click({r.x + r.w / 2.0f, r.y + r.h / 2.0f});
    }
    void key(NamedKey k, Mods mods = {}) {
        in(raw::KeyInput{Key{k}, mods, true});
        in(raw::KeyInput{Key{k}, mods, false});
    }
    void tick() {
        now += 16.0;
        view->tick(state(), now);
    }
    std::size_t panels() const { return view->panels().size(); }
    // Needs at least one panel, since back() on an empty stack is undefined. The cast is to a
    // reference, so a panel of another type throws std::bad_cast instead of yielding null.
    template <typename T>
    T& top() {
        return dynamic_cast<T&>(**view->panels().back().borrow_mut());
    }
};

TEST(DialogsInTheView, SaveAsClosesByEscapeAPressOutsideCancelOrASave) {
    Rig rig;
    rig.open("saveas");
    ASSERT_EQ(rig.panels(), 1u);
    EXPECT_TRUE(rig.view->takes_text()) << "the window keeps the keys for the name field";
    rig.key(NamedKey::Escape);
    EXPECT_EQ(rig.panels(), 0u);

    rig.open("saveas");
    rig.click({20, 500});
    EXPECT_EQ(rig.panels(), 0u) << "a press outside";

    rig.open("saveas");
    rig.click({550, 329});
    EXPECT_EQ(rig.panels(), 0u) << "Cancel";
    // Neither Escape, the press outside nor Cancel wrote a status, so none of them counted as a
    // save.
    EXPECT_EQ(rig.state().status, std::nullopt);

    // A refusal keeps the dialog with its message; Enter saves what was typed.
    rig.open("saveas");
    rig.top<velloquine::dialog::SaveAs>().name.set_text("taken");
    rig.key(NamedKey::Enter);
    ASSERT_EQ(rig.panels(), 1u);
    EXPECT_EQ(rig.top<velloquine::dialog::SaveAs>().error,
              std::optional<std::string>("a preset called \u201Ctaken\u201D already exists"));
    // The status below names Z alone, so the typed character replaced the whole refused name;
    // appended, it would have given takenZ.
    rig.in(raw::KeyInput{Key{U'Z'}, {}, true});
    rig.key(NamedKey::Enter);
    EXPECT_EQ(rig.panels(), 0u);
    EXPECT_EQ(rig.state().status, std::optional<std::string>("Saved \xE2\x80\x9CZ\xE2\x80\x9D"));
}

TEST(DialogsInTheView, TheFolderChooserOpensAboveTheDialogAndItsPickReachesIt) {
    Rig rig;
    rig.open("saveas");
    rig.click({600, 268});
    ASSERT_EQ(rig.panels(), 2u);
    EXPECT_FALSE(rig.view->takes_text()) << "the chooser takes no text";
    // Scrolled as far as it goes towards Textures (row 12): 90 px, so row 5, "Drums", is
    // the first row shown, from 279 + 3.
    EXPECT_EQ(rig.top<velloquine::list::List>().scroll, 90.0f);
    // 279 is the list's top edge, 3 its padding and 9 half of an 18 px row, which is the middle of
    // the first row shown.
    rig.click({560, 279 + 3 + 9});
    ASSERT_EQ(rig.panels(), 1u);
    EXPECT_EQ(*rig.top<velloquine::dialog::SaveAs>().folder.borrow(), std::optional<std::string>("Drums"));
}

TEST(DialogsInTheView, ConfirmRunsItsActionOnEnter) {
    Rig rig;
    rig.open("confirm");
    ASSERT_EQ(rig.panels(), 1u);
    EXPECT_FALSE(rig.view->takes_text());
    rig.key(NamedKey::Enter);
    EXPECT_EQ(rig.panels(), 0u);
    // The literal is split because a hex escape takes in every hex digit after it, and the B and a
    // of Bass are hex digits. The names Z and Glass Harp need no split.
    EXPECT_EQ(rig.state().status, std::optional<std::string>("Deleted \xE2\x80\x9C"
                                                             "Bass\xE2\x80\x9D"));
}

TEST(DialogsInTheView, ARenameFieldGoesNativeAtTheFirstTickAndIsOfferedAgainAfterARefusal) {
    Rig rig;
    rig.product.use_native_prompt();
    const auto& log = *rig.product.prompts;
    rig.open("rename");
    ASSERT_EQ(rig.panels(), 1u);
    EXPECT_TRUE(rig.view->takes_text());
    // The field takes the keys itself until this tick; opening it does not yet ask the host.
    rig.tick();
    ASSERT_EQ(log.asked.size(), 1u);
    EXPECT_EQ(log.asked[0], (std::pair<std::string, std::string>{"Preset Name", std::string(vt::RENAME_TEXT)}));
    EXPECT_FALSE(rig.view->takes_text()) << "the host's prompt has the keys now";

    // The answer is picked up at the next tick, where the name is refused, and one more tick asks
    // again. That second prompt starts from the refused name, not from RENAME_TEXT.
    log.reply->send(std::string("Uncategorised"));
    rig.tick();
    EXPECT_EQ(rig.panels(), 1u) << "refused: the field stays";
    rig.tick();
    ASSERT_EQ(log.asked.size(), 2u);
    EXPECT_EQ(log.asked[1].second, "Uncategorised");

    log.reply->send(std::nullopt);
    rig.tick();
    EXPECT_EQ(rig.panels(), 0u) << "a cancel closes the field";
    // Both prompts had been answered by then, so closing the field had none to dismiss.
    EXPECT_EQ(log.dismissed, 0);

    // Closing a field whose prompt is still up dismisses the prompt.
    rig.open("rename");
    rig.tick();
    rig.key(NamedKey::Escape);
    EXPECT_EQ(rig.panels(), 0u);
    EXPECT_EQ(log.dismissed, 1);
}

TEST(DialogsInTheView, PasteFromTheClipboardIntoTheRenameField) {
    Rig rig;
    *rig.product.clipboard = "  Glass\tHarp ";
    rig.open("rename");
    rig.in(raw::KeyInput{Key{U'v'}, Mods{false, false, false, true}, true});
    // The paste drops the outer spaces, turns the tab into a space and leaves nothing of the
    // earlier text, all before Enter is pressed.
    EXPECT_EQ(rig.top<velloquine::textfield::TextField>().text, "Glass Harp");
    rig.key(NamedKey::Enter);
    EXPECT_EQ(rig.panels(), 0u);
    EXPECT_EQ(rig.state().status, std::optional<std::string>("Renamed \xE2\x80\x9CGlass Harp\xE2\x80\x9D"));
}

}  // namespace
