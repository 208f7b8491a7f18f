/*
 * Checks the actions behind the preset browser's menus and dialogs: renaming, deleting, moving,
 * saving under a name and exporting. An action builds a panel or a pick function around the
 * browser's shared state; feeding it input changes the store and returns a Reply that closes the
 * panel, redraws it or replaces it with another. The tests then look at the places an action may
 * touch: the store's tree, the browser's message and goto_, and the editor's current name and
 * place. A recurring rule is that the current place follows a preset that is moved or whose folder
 * is renamed, and is dropped when the preset is deleted, while the current name survives deletion.
 */
#include "velloquine/browser/actions.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser_fixture.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/library.hpp"

namespace {

namespace actions = velloquine::browser::actions;
using browser_fixture::BROWSER;
using browser_fixture::FACTORY;
using browser_fixture::is;
using browser_fixture::LAYOUT;
using browser_fixture::PatchyStore;
using browser_fixture::preset_text;
using browser_fixture::Rig;
using browser_fixture::TABLE;
using velloquine::browser::places::Place;
using velloquine::dialog::Button;
using velloquine::dialog::Confirm;
using velloquine::editor::EditorState;
using velloquine::editor::presets::PresetIo;
using velloquine::list::List;
using velloquine::panel::Input;
using velloquine::panel::Reply;
using velloquine::presets::Folder;
using velloquine::presets::MemoryStore;
using velloquine::presets::PresetPath;
using velloquine::presets::PresetStore;
using velloquine::textfield::TextField;
using velloquine_core::geom::Rect;
using velloquine_model::preset::AppVersion;
using velloquine_testing::DiscardingLink;
namespace raw = velloquine_core::input::raw;
namespace reply = velloquine::panel::reply;

// An export service that records what it was handed.
class RecordingIo final : public PresetIo {
public:
    // The views are copied into strings at once, since they need not stay valid after the call
    // returns.
    void export_file(std::string_view name, std::string_view text) override { exported.emplace_back(name, text); }
    // Kept in call order, so back() is the latest export and size() shows whether anything was
    // handed over.
    std::vector<std::pair<std::string, std::string>> exported;
};

// Enter stands for the main answer of a panel: it commits a text field and triggers a Confirm's
// action.
Input enter() {
    return Input{raw::KeyInput{velloquine_core::input::Key{velloquine_core::input::NamedKey::Enter}, {}, true}, 0.0};
}
// Two units inside the top left corner, so the press lands on the target and not on its edge.
Input press_at(const Rect& r) { return Input{raw::Press{{}, {r.x + 2, r.y + 2}, {}}, 0.0}; }

// Takes the Reply by value because it moves the new panel out of it. The type is checked with
// dynamic_cast while the reply still owns the panel; only then is it released, so a mismatch leaks
// nothing. A null result has already been reported as a failure, and the callers stop on it with
// ASSERT_TRUE.
template <typename T>
std::unique_ptr<T> opened(Reply reply) {
    auto* replaced = std::get_if<reply::Replace>(&reply.kind);
    if (replaced == nullptr) {
        ADD_FAILURE() << "not a Replace";
        return nullptr;
    }
    auto* panel = dynamic_cast<T*>(replaced->panel.get());
    if (panel == nullptr) {
        ADD_FAILURE() << "replaced with another kind of panel";
        return nullptr;
    }
    return std::unique_ptr<T>(static_cast<T*>(replaced->panel.release()));
}

// ---- renaming ------------------------------------------------------------------------

TEST(PresetRename, RenamesTheCurrentPresetAsTheStoreKeepsIt) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {"Pads", "Other"}});
    rig.current("Glass", Place::user("Pads"));

    // This preset is not the current one, so renaming it must leave current_name alone. The typed
    // blanks are cut off, as the sorted names further down show.
    auto other = actions::preset_rename(rig.shared(), Rect{1, 2, 3, 4}, {"Pads", "Other"});
    EXPECT_EQ(other->title, "Preset Name");
    EXPECT_EQ(other->text, "Other");
    EXPECT_EQ(other->rect(), (Rect{1, 2, 3, 4}));
    other->set_text("  Renamed ");
    EXPECT_TRUE(is(other->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_TRUE(rig.take_changed());

    auto current = actions::preset_rename(rig.shared(), Rect{}, {"Pads", "Glass"});
    // A message left from an earlier action must disappear when this rename succeeds.
    rig.shared().borrow_mut()->message = "old news";
    // The no-break space U+00A0 is trimmed like an ordinary blank. The current name has to be the
    // cleaned one the store keeps, not the typed text, or the editor would point at a preset that
    // does not exist.
    current->set_text("\u00A0Crystal  ");
    EXPECT_TRUE(is(current->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Crystal"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_EQ(rig.message(), std::nullopt);
    EXPECT_TRUE(rig.take_changed());
    // Entry 0 of the tree is the root, so the first folder is entry 1.
    EXPECT_EQ(rig.tree()[1].names, (std::vector<std::string>{"Crystal", "Renamed"}));

    // A clash is refused and the field stays for another try.
    auto again = actions::preset_rename(rig.shared(), Rect{}, {"Pads", "Crystal"});
    again->set_text("Renamed");
    // Redraw instead of Close is what keeps the field open. The change flag is set on a refusal
    // too, because the message still has to be shown.
    EXPECT_TRUE(is(again->input(enter(), rig.state), reply::Redraw{}));
    EXPECT_TRUE(rig.message().has_value());
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Crystal"));
    EXPECT_TRUE(rig.take_changed());
}

TEST(FolderRename, RefusalShowsTheStoresTextAndKeepsTheField) {
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    rig.current("Glass", Place::user("Pads"));

    auto field = actions::folder_rename(rig.shared(), Rect{5, 6, 7, 8}, "Pads", false);
    EXPECT_EQ(field->title, "Folder Name");
    EXPECT_EQ(field->text, "Pads");
    field->set_text("a/b");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Redraw{}));
    EXPECT_EQ(field->text, "a/b");
    // The expected text is fetched from the rule itself, so the test holds that the store's
    // wording is passed on unchanged without fixing what the wording is.
    const auto refusal = velloquine::presets::valid_folder_name("a/b");
    EXPECT_EQ(rig.message(), std::optional<std::string>(refusal.message()));
    EXPECT_TRUE(rig.take_changed());

    // The current place follows the folder; without go_to the browser is not steered.
    field->set_text(" Keys ");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_place, Place::user("Keys"));
    EXPECT_EQ(rig.message(), std::nullopt);
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);

    // The last argument asks for the browser to be sent to the renamed folder. Leads is not the
    // current place, so that place stays at Keys while goto_ points to Solo.
    auto shown = actions::folder_rename(rig.shared(), Rect{}, "Leads", true);
    shown->set_text("Solo");
    EXPECT_TRUE(is(shown->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Solo"));
    EXPECT_EQ(rig.state.current_place, Place::user("Keys"));
}

// ---- deleting ------------------------------------------------------------------------

TEST(FolderDelete, AsksWithTheCountAndDropsTheCurrentPlace) {
    Rig rig(FACTORY, {{"Bass", "One"}, {"Bass", "Two"}, {"Solo", "Only"}}, {"Empty"});
    // The question depends on how many presets the folder holds: a number for several, "its
    // preset" for one, and nothing for an empty or unknown folder.
    const struct {
        const char* folder;
        const char* question;
    } cases[] = {
        {"Bass", "Delete \u201CBass\u201D and its 2 presets?"},
        {"Solo", "Delete \u201CSolo\u201D and its preset?"},
        {"Empty", "Delete \u201CEmpty\u201D?"},
        {"bass", "Delete \u201Cbass\u201D?"},  // exact names only
    };
    for (const auto& c : cases) {
        const auto confirm = actions::folder_delete(rig.shared(), Rect{1, 1, 260, 74}, c.folder);
        EXPECT_EQ(confirm->message, c.question);
        EXPECT_EQ(confirm->action_label, "Delete");
    }

    rig.current("Two", Place::user("Bass"));
    const auto confirm = actions::folder_delete(rig.shared(), Rect{1, 1, 260, 74}, "Bass");
    EXPECT_TRUE(is(confirm->input(enter(), rig.state), reply::Close{}));
    // The name stays so that the sound being edited keeps its title; only the place is dropped, as
    // there is no stored preset behind it any more.
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Two"));
    EXPECT_EQ(rig.state.current_place, std::nullopt);
    EXPECT_EQ(rig.message(), std::optional<std::string>("Deleted \u201CBass\u201D"));
    EXPECT_TRUE(rig.take_changed());

    // The store's refusal is shown unchanged and the question still closes.
    const auto gone = actions::folder_delete(rig.shared(), Rect{}, "Bass");
    EXPECT_TRUE(is(gone->action(rig.state), reply::Close{}));
    // An empty store refuses the same removal with the same text, which gives the expected message
    // without spelling it out.
    MemoryStore probe;
    EXPECT_EQ(rig.message(), std::optional<std::string>(probe.remove_folder("Bass").message()));
    EXPECT_TRUE(rig.take_changed());
}

TEST(PresetDelete, TheCurrentPresetKeepsItsNameOnly) {
    // Two presets share one name in different places. Deleting Pads/Glass must not touch the
    // current place, which is the root's Glass; comparing names alone would drop it wrongly.
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Glass"}});
    rig.current("Glass", Place::user(std::nullopt));
    auto other = actions::preset_delete(rig.shared(), Rect{}, {"Pads", "Glass"});
    EXPECT_EQ(other->message, "Delete \u201CGlass\u201D?");
    EXPECT_TRUE(is(other->action(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_place, Place::user(std::nullopt));
    EXPECT_EQ(rig.message(), std::optional<std::string>("Deleted \u201CGlass\u201D"));

    auto current = actions::preset_delete(rig.shared(), Rect{}, {std::nullopt, "Glass"});
    EXPECT_TRUE(is(current->action(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_EQ(rig.state.current_place, std::nullopt);
    // The root stays in the tree as entry 0 even when its last preset is gone.
    EXPECT_TRUE(rig.tree()[0].names.empty());
}

// ---- moving --------------------------------------------------------------------------

std::vector<std::string> rows_of(const List& list) { return list.items; }

TEST(MoveMenu, OffersEveryOtherFolderAndFitsTheBounds) {
    Rig rig(FACTORY, {{std::nullopt, "Root"}, {"Pads", "Glass"}}, {"Leads"});
    const auto from_root = actions::move_menu(rig.shared(), 40, 50, {std::nullopt, "Root"}, 1120, 570);
    // The folder that holds the preset is left out, so a root preset is not offered
    // "Uncategorised", the row that stands for the root.
    EXPECT_EQ(rows_of(*from_root), (std::vector<std::string>{"Leads", "Pads"}));
    EXPECT_EQ(from_root->rect(), (Rect{40, 50, 150, 42}));
    // At x = 1100 a menu 150 wide would end at 1250, past 1120, so it moves to 1120 - 150 - 2 =
    // 968. Downwards it would end at 560 + 42 = 602, past 570, so it opens above the point
    // instead, at 560 - 42 = 518.
    const auto from_pads = actions::move_menu(rig.shared(), 1100, 560, {"Pads", "Glass"}, 1120, 570);
    EXPECT_EQ(rows_of(*from_pads), (std::vector<std::string>{"Uncategorised", "Leads"}));
    EXPECT_EQ(from_pads->rect(), (Rect{968, 518, 150, 42}));  // upwards, inside the right edge

    Rig bare({}, {{std::nullopt, "Root"}});
    // With no other folder the menu is empty but keeps a height of 24. The x of -5 is brought to
    // 2, the same margin as on the right, while a y of 1 is left as it is.
    const auto none = actions::move_menu(bare.shared(), -5, 1, {std::nullopt, "Root"}, 1120, 570);
    EXPECT_TRUE(none->items.empty());
    EXPECT_EQ(none->rect(), (Rect{2, 1, 150, 24}));
}

TEST(MoveMenu, APickMovesSendsTheBrowserThereAndCarriesTheCurrentPlace) {
    // Both rounds move Pads/Glass. The browser is sent to the target in either case, but the
    // current place changes only when the moved preset is the current one.
    for (const bool moving_current : {false, true}) {
        Rig rig(FACTORY, {{"Pads", "Glass"}, {"Pads", "Other"}}, {"Leads"});
        rig.current(moving_current ? "Glass" : "Other", Place::user("Pads"));
        rig.shared().borrow_mut()->message = "old news";
        auto menu = actions::move_menu(rig.shared(), 0, 0, {"Pads", "Glass"}, 1120, 570);
        ASSERT_EQ(rows_of(*menu), (std::vector<std::string>{"Uncategorised", "Leads"}));
        EXPECT_TRUE(is(menu->pick(1, rig.state), reply::Close{}));
        // Leads sorts before Pads and follows the root, which makes it entry 1.
        EXPECT_EQ(rig.tree()[1], (Folder{"Leads", {"Glass"}}));
        EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Leads"));
        EXPECT_EQ(rig.message(), std::nullopt);
        EXPECT_EQ(rig.state.current_place, moving_current ? Place::user("Leads") : Place::user("Pads"));
        EXPECT_TRUE(rig.take_changed());
    }

    // Refused: the store's text, no goto, the current place stays.
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Glass"}});
    rig.current("Glass", Place::user("Pads"));
    auto menu = actions::move_menu(rig.shared(), 0, 0, {"Pads", "Glass"}, 1120, 570);
    // Row 0 is the root, which already has a Glass, so the store refuses the move. Unlike a rename
    // field the menu closes anyway, because there is no typed text to keep for another try.
    EXPECT_TRUE(is(menu->pick(0, rig.state), reply::Close{}));
    EXPECT_TRUE(rig.message().has_value());
    EXPECT_EQ(rig.shared().borrow()->goto_, std::nullopt);
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_TRUE(rig.take_changed());
}

// ---- the menus -----------------------------------------------------------------------

TEST(Menus, PicksReplaceTheMenuWithTheirPanels) {
    Rig rig(FACTORY, {{"Pads", "Glass"}}, {"Leads"});
    const Rect row{479, 170, 336, 18};
    const Rect menu_rect{600, 200, 150, 60};
    const Rect confirm{430, 248, 260, 74};
    // The pick function gets the places for its follow-up panels in advance: the row for the
    // rename field, the menu's own rectangle for the move list and a separate one for the
    // question. Its indexes are 0 for rename, 1 for move and 2 for delete.
    const auto pick = actions::preset_pick({rig.shared(), {"Pads", "Glass"}, row, menu_rect, 1120, 570, confirm});

    const auto rename = opened<TextField>(pick(0, rig.state));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->rect(), row);
    EXPECT_EQ(rename->title, "Preset Name");
    const auto move = opened<List>(pick(1, rig.state));
    ASSERT_TRUE(move);
    // The move list takes over the corner of the menu it replaces, but its height of 42 comes from
    // its own two rows, not from the menu's 60.
    EXPECT_EQ(move->rect(), (Rect{600, 200, 150, 42}));
    EXPECT_EQ(move->items, (std::vector<std::string>{"Uncategorised", "Leads"}));
    const auto remove = opened<Confirm>(pick(2, rig.state));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->rect(), confirm);
    EXPECT_EQ(remove->message, "Delete \u201CGlass\u201D?");

    const Rect folder_row{305, 242, 168, 18};
    // The folder menu has two entries, 0 for rename and 1 for delete. The final `true` is the
    // go_to flag that the rename field receives.
    const auto folder = actions::folder_pick({rig.shared(), "Pads", folder_row, confirm, true});
    auto field = opened<TextField>(folder(0, rig.state));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->rect(), folder_row);
    EXPECT_EQ(field->title, "Folder Name");
    field->set_text("Keys");
    EXPECT_TRUE(is(field->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->goto_, Place::user("Keys"));  // go_to was passed on
    // The pick function still holds the name "Pads" it was built with, and the presets are counted
    // when the question opens. Glass now lives in Keys, so no number appears.
    const auto question = opened<Confirm>(folder(1, rig.state));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "Delete \u201CPads\u201D?");  // renamed away: nothing counted
}

// ---- Save As -------------------------------------------------------------------------

TEST(SaveAsDialog, ProposesTheNameAndAFolder) {
    // The proposed folder is searched in a fixed order. A current user place wins, even when it is
    // the root, which means no folder. Next comes the folder named after the random flavour,
    // matched without regard to case, so that an existing "bass" is used as spelled. The default
    // folder is last. A factory place cannot be saved into, so it is passed over, as the last row
    // shows.
    const struct {
        const char* what;
        std::vector<std::string> folders;
        std::optional<std::string> name;
        std::optional<Place> place;
        std::optional<std::string> flavour;
        std::optional<std::string> default_folder;
        std::string proposed;
        std::optional<std::string> folder;
        // A flavour folder that does not exist yet is added to the list in its sorted place, and
        // the sorting ignores case: "a", "Bass", "Keys", "Leads".
        std::vector<std::string> offered;
    } cases[] = {
        {"nothing current",
         {"Leads"},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "New Preset",
         std::nullopt,
         {"Leads"}},
        {"the current folder",
         {"Leads", "Pads"},
         "Glass",
         Place::user("Pads"),
         "Bass",
         "Leads",
         "Glass",
         "Pads",
         {"Leads", "Pads"}},
        {"the root stops the search",
         {"Leads"},
         "Glass",
         Place::user(std::nullopt),
         "Bass",
         "Leads",
         "Glass",
         std::nullopt,
         {"Leads"}},
        {"random into its folder",
         {"Leads", "bass"},
         "Odd Hum",
         std::nullopt,
         "Bass",
         "Leads",
         "Odd Hum",
         "bass",
         {"bass", "Leads"}},
        {"random adds its folder",
         {"Keys", "Leads", "a"},
         "Odd Hum",
         std::nullopt,
         "Bass",
         "Leads",
         "Odd Hum",
         "Bass",
         {"a", "Bass", "Keys", "Leads"}},
        {"factory place takes the default",
         {"Leads"},
         "Sub",
         Place::factory("Bass"),
         std::nullopt,
         "Leads",
         "Sub",
         "Leads",
         {"Leads"}},
    };
    for (const auto& c : cases) {
        // The store starts without presets, so the offered list comes from the named folders and
        // the flavour alone.
        Rig rig(FACTORY, {}, c.folders);
        rig.state.current_name = c.name;
        rig.state.current_place = c.place;
        rig.state.random_flavour = c.flavour;
        const auto dialog = actions::save_as_dialog(rig.state, BROWSER, c.default_folder);
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(dialog->name.text, c.proposed) << c.what;
        EXPECT_EQ(*dialog->folder.borrow(), c.folder) << c.what;
        EXPECT_EQ(dialog->folders, c.offered) << c.what;
        EXPECT_EQ(dialog->rect(), (Rect{420, 220, 280, 130})) << c.what;
    }

    // An editor state built by hand, without the Rig's setup, gets a null pointer instead of a
    // dialog, so callers have to test the result.
    EditorState bare{LAYOUT, TABLE, {}, std::make_unique<DiscardingLink>()};
    EXPECT_EQ(actions::save_as_dialog(bare, BROWSER, std::nullopt), nullptr);
}

TEST(SaveAsDialog, SavesTheCleanedNameAndAsksBeforeReplacing) {
    Rig rig(FACTORY, {{"Pads", "Glass"}});
    rig.current("Glass", Place::user("Pads"));

    // A new name saves at once.
    auto dialog = actions::save_as_dialog(rig.state, BROWSER, std::nullopt);
    dialog->name.set_text("  Frost ");
    // A name that is not taken needs no question: save() writes the preset, makes it current under
    // the cleaned name and closes.
    EXPECT_TRUE(is(dialog->save(rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.status, std::optional<std::string>("Saved \u201CFrost\u201D"));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Frost"));
    EXPECT_EQ(rig.tree()[1].names, (std::vector<std::string>{"Frost", "Glass"}));

    // A refused name stays on the dialog's error line.
    dialog = actions::save_as_dialog(rig.state, BROWSER, std::nullopt);
    dialog->name.set_text(".hidden");
    // The reason is put on the dialog itself, not in the browser's message, and Redraw keeps the
    // dialog open for a correction.
    EXPECT_TRUE(is(dialog->save(rig.state), reply::Redraw{}));
    EXPECT_EQ(dialog->error, std::optional<std::string>(velloquine::presets::valid_name(".hidden").message()));

    // An existing one asks; Cancel leaves nothing open and nothing written.
    dialog = actions::save_as_dialog(rig.state, BROWSER, std::nullopt);
    // The blank in front shows that the name is cleaned before it is compared with the existing
    // ones; otherwise " Glass" would pass as new.
    dialog->name.set_text(" Glass");
    // Changes the sound so that the text a save would write differs from the stored one. Without
    // it, the reads below could not tell a cancelled save from a completed one.
    rig.state.model.values[0] = 0.9f;
    auto question = opened<Confirm>(dialog->save(rig.state));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "Replace \u201CGlass\u201D?");
    EXPECT_EQ(question->action_label, "Replace");
    // The question is centred over the dialog at (420, 220, 280, 130): both have their middle at x
    // = 560 and y = 285.
    EXPECT_EQ(question->rect(), (Rect{430, 248, 260, 74}));
    EXPECT_TRUE(is(question->input(press_at(question->button_rect(Button::Cancel)), rig.state), reply::Close{}));
    EXPECT_EQ(rig.shared().borrow()->store->read({"Pads", "Glass"}).value(), std::optional(preset_text("Glass")));

    // Replace writes over it.
    rig.state.status.reset();
    // The dialog object is still held here, so the same save can be asked for again after the
    // Cancel.
    question = opened<Confirm>(dialog->save(rig.state));
    ASSERT_TRUE(question);
    EXPECT_TRUE(is(question->input(enter(), rig.state), reply::Close{}));
    EXPECT_EQ(rig.state.status, std::optional<std::string>("Saved \u201CGlass\u201D"));
    EXPECT_EQ(rig.state.current_name, std::optional<std::string>("Glass"));
    EXPECT_EQ(rig.state.current_place, Place::user("Pads"));
    EXPECT_NE(rig.shared().borrow()->store->read({"Pads", "Glass"}).value(), std::optional(preset_text("Glass")));
}

// ---- exporting -----------------------------------------------------------------------

TEST(Export, AllUserPresetsGoOutAsOneLibrary) {
    Rig rig(FACTORY, {{"Pads", "Glass"}, {std::nullopt, "Root"}}, {"Empty"});
    rig.state.product = AppVersion{"Lumintrope", "0.1.0"};
    const auto io = std::make_shared<RecordingIo>();
    const auto pick = actions::export_pick(io, rig.shared());
    // In the export menu, index 1 sends out the whole user library and index 0 just the current
    // preset.
    EXPECT_TRUE(is(pick(1, rig.state), reply::Close{}));
    ASSERT_EQ(io->exported.size(), 1u);
    EXPECT_EQ(io->exported[0].first, "User presets.presetbank");
    const auto store = rig.shared().borrow();
    // The expected text is built from the same store and the same product data, so this checks
    // that the action hands over the library text unaltered; its format is not tested here.
    EXPECT_EQ(io->exported[0].second, velloquine::library::export_library(*store->store, rig.state.product).first);
    EXPECT_EQ(store->message, std::nullopt);
}

TEST(Export, NothingToExportOrSomeUnreadable) {
    // In this table the presets whose names begin with "bad" are the ones the store cannot read.
    // One readable preset is enough for an export, with the others counted in the message; with
    // none, the service is not called at all. The wording changes between one and several.
    const struct {
        std::vector<PresetPath> presets;
        bool exported;
        std::optional<std::string> message;
    } cases[] = {
        {{}, false, "No user presets to export"},
        {{{"Pads", "Glass"}, {"Pads", "bad one"}}, true, "1 preset couldn't be read and was left out"},
        {{{"Pads", "bad"}, {std::nullopt, "bad 2"}, {"X", "Fine"}, {"X", "bad 3"}},
         true,
         "3 presets couldn't be read and were left out"},
        {{{"Pads", "bad"}}, false, "No user presets to export: 1 couldn't be read"},
    };
    for (const auto& c : cases) {
        Rig rig(FACTORY, c.presets, {}, std::make_unique<PatchyStore>());
        const auto io = std::make_shared<RecordingIo>();
        EXPECT_TRUE(is(actions::export_pick(io, rig.shared())(1, rig.state), reply::Close{}));
        EXPECT_EQ(io->exported.size(), c.exported ? 1u : 0u);
        EXPECT_EQ(rig.message(), c.message);
        EXPECT_TRUE(rig.take_changed());
        if (c.exported) {
            // An unreadable preset must leave no trace in the exported text, not even a heading
            // with its path.
            EXPECT_EQ(io->exported[0].second.find("[Pads/bad"), std::string::npos);
        }
    }
}

TEST(Export, ThisPresetGoesOutUnderItsName) {
    Rig rig;
    rig.state.current_name = "Warm Pad";
    const auto io = std::make_shared<RecordingIo>();
    EXPECT_TRUE(is(actions::export_pick(io, rig.shared())(0, rig.state), reply::Close{}));
    ASSERT_EQ(io->exported.size(), 1u);
    EXPECT_EQ(io->exported[0].first, "Warm Pad.preset");
    // The exported text is what the editor holds at this moment, so unsaved changes go out as
    // well.
    EXPECT_EQ(io->exported[0].second, rig.state.current_preset_text().second);

    rig.state.current_name.reset();
    EXPECT_TRUE(is(actions::export_pick(io, rig.shared())(0, rig.state), reply::Close{}));
    // Without a current name the file is called Init; back() picks the second export, since the
    // first is still recorded.
    EXPECT_EQ(io->exported.back().first, "Init.preset");
}

TEST(Export, HostileNamesGiveSafeFileNames) {
    // Blanks and dots are stripped from the front before the rest is translated: "../x" loses its
    // dots and the slash becomes an underscore, giving "_x". Slashes, backslashes, colons, control
    // characters and bytes that are not valid UTF-8 each turn into one underscore, so "\xff\xfe"
    // gives two. If nothing is left, as with "...", the name becomes "Preset". A dot at the end is
    // kept, which is why "x/." ends up as "x_..preset".
    const struct {
        std::string_view name;
        std::string_view file;
    } cases[] = {
        {"  Warm Pad ", "Warm Pad.preset"},
        {"../x", "_x.preset"},
        {"", "Preset.preset"},
        {".hidden", "hidden.preset"},
        {" . .. .x ", "x.preset"},
        {"...", "Preset.preset"},
        {"a/b\\c:d", "a_b_c_d.preset"},
        {"line\nbreak\x7f", "line_break_.preset"},
        {"\xff\xfe name", "__ name.preset"},
        {"/etc/passwd", "_etc_passwd.preset"},
        {"\u00A0\u00A0", "Preset.preset"},
        {"x/.", "x_..preset"},
    };
    for (const auto& c : cases) {
        const std::string file = actions::export_file_name(c.name);
        EXPECT_EQ(file, c.file) << "name \"" << c.name << "\"";
        // Checked for each row in addition to the exact result, so a row added later with a wrong
        // expectation still cannot let a path separator or a leading dot through.
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file.front(), '.');
    }
}

}  // namespace
