/*
 * Builds the fields, questions and menus behind the browser's preset and folder actions, and
 * carries out what the user answers. A picked menu row builds the next panel; that panel's
 * callback makes one store call under a short borrow, hands the outcome to note, and then corrects
 * the editor's current place or name. The order matters, because note takes a mutable borrow of
 * its own and the current preset is still matched by its old path. Save As works through the
 * editor's preset setup instead of the shared record, and exporting only reads the store.
 */
#include "velloquine/browser/actions.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "base/numeric.hpp"
#include "base/quote.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/presets.hpp"
#include "velloquine/library.hpp"
#include "velloquine_model/text.hpp"

namespace velloquine::browser::actions {

namespace {

using base::result::failure;
using base::result::Result;
using panel::Reply;
using places::Place;
using places::SharedBrowser;
using presets::PresetPath;
using velloquine_core::geom::Rect;
namespace num = base::numeric;

// Taken from the list instead of repeated here, so the height that move_menu works out follows the
// list's rows.
constexpr float ROW = list::ROW;
// The delete and overwrite questions, and the Save As dialog.
constexpr float QUESTION_W = 260.0f;
constexpr float QUESTION_H = 74.0f;
constexpr float SAVE_AS_W = 280.0f;
constexpr float SAVE_AS_H = 130.0f;

// Records what a store call said: a failure's text on the status line, and in every case
// that the browser is to rebuild.
void note(const SharedBrowser& shared, const base::result::Status& outcome, std::optional<std::string> on_success) {
    // Callers let go of their own guard before they call this, since the record is borrowed
    // mutably again here.
    const auto guard = shared.borrow_mut();
    // A success without text clears the line, so an old failure does not outlive the action that
    // put it right.
    guard->message = outcome ? std::move(on_success) : std::optional<std::string>(outcome.message());
    guard->changed = true;
}

// A name the rules refuse, made harmless as a file name: each / \ : control character and
// ill-formed byte sequence becomes "_", leading dots and blanks go, trailing blanks too.
std::string safe_file_stem(std::string_view name) {
    // Works in two passes: the first swaps characters into out, the second trims views of out
    // without copying. "../x" becomes ".._x" and then "_x"; a name of nothing but dots and blanks
    // ends as "Preset".
    std::string out;
    out.reserve(name.size());
    // U8_NEXT is used with 32-bit indexes, so the length is capped to what they can hold.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(name.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past one whole character or ill-formed sequence and sets c negative for the
        // latter, so a broken sequence yields a single "_".
        U8_NEXT(name.data(), i, length, c);
        if (c < 0 || c == '/' || c == '\\' || c == ':' || presets::is_control(static_cast<char32_t>(c))) {
            out += '_';
        } else {
            // Copies the original bytes from start up to the advanced i, so well-formed text needs
            // no encoding again.
            out.append(name.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    std::string_view rest = out;
    // Blanks and dots can alternate, so both are stripped in turn until something else leads: " .
    // .a" loses a blank, a dot, a blank and a dot, and leaves "a".
    for (;;) {
        // Only the leading blanks go here; the trailing ones go with the last trim.
        const std::string_view trimmed = velloquine_model::text::trim(rest);
        // The pointer difference is the number of leading blanks; it relies on trim returning a
        // view into the text it was given.
        rest.remove_prefix(static_cast<std::size_t>(trimmed.data() - rest.data()));
        if (rest.empty() || rest.front() != '.') break;
        rest.remove_prefix(1);
    }
    const std::string_view stem = velloquine_model::text::trim(rest);
    return stem.empty() ? std::string("Preset") : std::string(stem);
}

}  // namespace

bool is_current(const editor::EditorState& state, const PresetPath& path) {
    // An unset place or name matches nothing, so a preset whose place was reset by a deletion no
    // longer counts as current. A path without a folder is compared as the root.
    return state.current_place && *state.current_place == Place::user(path.folder) && state.current_name &&
           *state.current_name == path.name;
}

Rect menu_rect(float anchor_x, float anchor_y, float height, float bounds_width, float bounds_height) {
    // The left margin is applied last and so wins in a view too narrow for the menu. With bounds
    // 400 wide, an anchor at 300 gives min(300, 248) = 248.
    const float x = num::max(num::min(anchor_x, bounds_width - MENU_W - 2.0f), 2.0f);
    // Opening upwards puts the menu's bottom edge on the anchor. With bounds 300 high and a menu
    // of 60, an anchor at 250 would reach 310, past 298, so y becomes 190; a menu too tall for
    // that starts at 2.
    const float y = anchor_y + height <= bounds_height - 2.0f ? anchor_y : num::max(anchor_y - height, 2.0f);
    return Rect{x, y, MENU_W, height};
}

// ---- renaming --------------------------------------------------------------------------

std::unique_ptr<textfield::TextField> preset_rename(SharedBrowser shared, const Rect& rect, PresetPath path) {
    // Copied first, because path is moved into the callback within the same call that passes the
    // name.
    const std::string name = path.name;
    auto field = std::make_unique<textfield::TextField>(
        rect, name, [shared = std::move(shared), path = std::move(path)](std::string text, editor::EditorState& state) {
            base::result::Status renamed = base::result::ok();
            {
                // The guard ends with this block, before note borrows the record again; the other
                // store callbacks here follow the same pattern.
                const auto guard = shared.borrow_mut();
                renamed = guard->store->rename(path, text);
            }
            note(shared, renamed, std::nullopt);
            if (!renamed) return Reply::redraw();
            // path still holds the name from before the rename, which is what the editor's state
            // holds until the line below changes it. The place stays, as a rename keeps the
            // folder.
            if (is_current(state, path)) {
                // The store keeps the name cleaned, and the editor must name it as kept.
                const auto cleaned = presets::valid_name(text);
                state.current_name = cleaned ? cleaned.value() : std::string(velloquine_model::text::trim(text));
            }
            return Reply::close();
        });
    field->title = std::string(PRESET_NAME_TITLE);
    return field;
}

std::unique_ptr<textfield::TextField> folder_rename(SharedBrowser shared, const Rect& rect, std::string folder,
                                                    bool go_to) {
    // A copy for the field's text, since folder itself moves into the callback.
    const std::string shown = folder;
    auto field = std::make_unique<textfield::TextField>(
        rect, shown,
        [shared = std::move(shared), folder = std::move(folder), go_to](std::string text, editor::EditorState& state) {
            base::result::Status renamed = base::result::ok();
            {
                const auto guard = shared.borrow_mut();
                renamed = guard->store->rename_folder(folder, text);
            }
            note(shared, renamed, std::nullopt);
            if (!renamed) return Reply::redraw();
            const auto cleaned = presets::valid_folder_name(text);
            const std::string now = cleaned ? cleaned.value() : std::string(velloquine_model::text::trim(text));
            // Compared with the old folder name, so a current preset in any other place is left
            // alone. Only the place changes; the preset's own name is not touched.
            if (state.current_place && *state.current_place == Place::user(folder)) {
                state.current_place = Place::user(now);
            }
            // Set only after a successful rename, and after note has released its borrow.
            if (go_to) shared.borrow_mut()->goto_ = Place::user(now);
            return Reply::close();
        });
    field->title = std::string(FOLDER_NAME_TITLE);
    return field;
}

// ---- deleting --------------------------------------------------------------------------

std::unique_ptr<dialog::Confirm> preset_delete(SharedBrowser shared, const Rect& rect, PresetPath path) {
    // Built before path is moved into the callback.
    const std::string question = "Delete " + base::quote::curly(path.name) + "?";
    return std::make_unique<dialog::Confirm>(
        rect, question, "Delete", [shared = std::move(shared), path = std::move(path)](editor::EditorState& state) {
            base::result::Status removed = base::result::ok();
            {
                const auto guard = shared.borrow_mut();
                removed = guard->store->remove(path);
            }
            // The success text is built either way; note drops it in favour of the store's message
            // when the removal failed.
            note(shared, removed, "Deleted " + base::quote::curly(path.name));
            // Only the place goes. The name stays in the editor, so a later Save As still proposes
            // it.
            if (removed && is_current(state, path)) state.current_place.reset();
            return Reply::close();
        });
}

std::unique_ptr<dialog::Confirm> folder_delete(SharedBrowser shared, const Rect& rect, std::string folder) {
    // Counted once, when the question is built, for its wording only; the removal does not use it.
    // A folder that is not in the tree counts as 0 and gets the plain question.
    std::size_t count = 0;
    {
        const auto guard = shared.borrow();
        for (const auto& f : guard->store->tree()) {
            if (f.folder && *f.folder == folder) {
                count = f.names.size();
                break;
            }
        }
    }
    std::string question = "Delete " + base::quote::curly(folder);
    if (count == 0) {
        question += "?";
    } else if (count == 1) {
        question += " and its preset?";
    } else {
        question += " and its " + std::to_string(count) + " presets?";
    }
    return std::make_unique<dialog::Confirm>(
        rect, question, "Delete", [shared = std::move(shared), folder = std::move(folder)](editor::EditorState& state) {
            base::result::Status removed = base::result::ok();
            {
                const auto guard = shared.borrow_mut();
                removed = guard->store->remove_folder(folder);
            }
            note(shared, removed, "Deleted " + base::quote::curly(folder));
            // Matches on the folder alone, so whichever preset of it was current loses its place
            // along with the folder.
            if (removed && state.current_place && *state.current_place == Place::user(folder)) {
                state.current_place.reset();
            }
            return Reply::close();
        });
}

// ---- moving ----------------------------------------------------------------------------

std::vector<std::optional<std::string>> move_destinations(const presets::PresetStore& store, const PresetPath& path) {
    std::vector<std::optional<std::string>> out;
    // An empty optional stands for the root, which has no folder name.
    out.emplace_back(std::nullopt);
    for (auto& folder : store.tree()) {
        // The tree's entry without a folder name is the root, already in the list, so it is
        // skipped here.
        if (folder.folder) out.push_back(std::move(folder.folder));
    }
    for (auto it = out.begin(); it != out.end(); ++it) {
        // Two empty optionals compare equal, so a preset in the root loses the root entry. With
        // folders Bass and Pads, a preset in Bass gets the root and Pads, and one in the root gets
        // Bass and Pads.
        if (*it == path.folder) {
            out.erase(it);
            break;
        }
    }
    return out;
}

std::unique_ptr<list::List> move_menu(SharedBrowser shared, float anchor_x, float anchor_y, PresetPath path,
                                      float bounds_width, float bounds_height) {
    std::vector<std::optional<std::string>> destinations;
    {
        const auto guard = shared.borrow();
        destinations = move_destinations(*guard->store, path);
    }
    std::vector<std::string> rows;
    rows.reserve(destinations.size());
    // Rows and destinations must keep the same order and length, because the callback uses the
    // picked row as an index into destinations.
    for (const auto& d : destinations) rows.push_back(d ? *d : std::string(places::ROOT_LABEL));

    // Worked out before rows is moved into the list.
    const float height = static_cast<float>(std::max<std::size_t>(rows.size(), 1)) * ROW + 6.0f;
    return std::make_unique<list::List>(
        menu_rect(anchor_x, anchor_y, height, bounds_width, bounds_height), std::move(rows),
        [shared = std::move(shared), path = std::move(path), destinations = std::move(destinations)](
            std::size_t row, editor::EditorState& state) {
            // Covers an empty menu too, where no row number is a valid index.
            if (row >= destinations.size()) return Reply::close();
            const std::optional<std::string>& to = destinations[row];
            base::result::Status moved = base::result::ok();
            {
                const auto guard = shared.borrow_mut();
                // The view points into the callback's own destinations, which outlive the call.
                moved = guard->store->move_to(path, to ? std::optional<std::string_view>(*to) : std::nullopt);
            }
            note(shared, moved, std::nullopt);
            if (moved) {
                // path still names the old folder, so this finds the preset as the editor knew it
                // before the move. A failed move changes neither the editor's place nor what the
                // browser shows.
                if (is_current(state, path)) state.current_place = Place::user(to);
                shared.borrow_mut()->goto_ = Place::user(to);
            }
            return Reply::close();
        });
}

// ---- Save As ---------------------------------------------------------------------------

std::unique_ptr<dialog::SaveAs> save_as_dialog(editor::EditorState& state, const Rect& over,
                                               std::optional<std::string> default_folder) {
    std::optional<editor::presets::PresetSetup> setup = state.preset_setup();
    if (!setup) return nullptr;
    // Shared ownership: the callback below keeps a copy, so the store lives at least as long as
    // the dialog's callback.
    std::shared_ptr<presets::PresetStore> store = std::move(setup->store);

    std::vector<std::string> folders;
    for (auto& folder : store->tree()) {
        if (folder.folder) folders.push_back(std::move(*folder.folder));
    }

    std::optional<std::string> initial;
    // There are two levels of absence: a null pointer means there is no current place or it has no
    // user folder to give, while a pointer to an empty optional means the root.
    const std::optional<std::string>* place_folder = state.current_place ? state.current_place->folder() : nullptr;
    if (place_folder != nullptr) {
        // A preset in the root is saved next to itself: the search stops there.
        initial = *place_folder;
    } else if (state.random_flavour) {
        const std::string& flavour = *state.random_flavour;
        for (const auto& f : folders) {
            // The existing folder's spelling wins: with a folder "Pads", the flavour "pads"
            // selects "Pads" and adds no second entry.
            if (velloquine_model::text::equal_ascii_nocase(f, flavour)) {
                initial = f;
                break;
            }
        }
        if (!initial) {
            // Only offered as a choice in the dialog; nothing is created in the store here.
            // Sorting again puts the added name in its place among the others.
            folders.push_back(flavour);
            presets::sort_names(folders);
            initial = flavour;
        }
    } else {
        initial = std::move(default_folder);
    }

    const float bounds_w = state.layout.size[0];
    const float bounds_h = state.layout.size[1];
    // Worked out now and captured by value, because over is a reference that the callback must not
    // hold on to.
    const Rect overwrite = dialog::centred_over(over, QUESTION_W, QUESTION_H, bounds_w, bounds_h);
    const std::string proposed = state.current_name.value_or(std::string(NEW_PRESET_NAME));
    return std::make_unique<dialog::SaveAs>(
        dialog::centred_over(over, SAVE_AS_W, SAVE_AS_H, bounds_w, bounds_h), proposed, std::move(initial),
        std::move(folders), bounds_w, bounds_h,
        [store, overwrite](std::string text, std::optional<std::string> folder,
                           editor::EditorState& editor) -> Result<Reply> {
            // The existence check and the write both use the cleaned name, so the question is
            // about the same preset that would be replaced.
            auto cleaned = presets::valid_name(text);
            if (!cleaned) return failure(cleaned.message());
            std::string name = std::move(cleaned).value();
            if (store->exists(PresetPath(folder, name))) {
                // Built before name is moved into the confirm callback.
                const std::string question = "Replace " + base::quote::curly(name) + "?";
                return Reply::replace(std::make_unique<dialog::Confirm>(
                    overwrite, question, "Replace",
                    [name = std::move(name), folder = std::move(folder)](editor::EditorState& s) {
                        const auto written = s.write_user_preset(name, folder);
                        // By now the question has replaced the dialog, so a failed write is
                        // flashed as a message. The direct path below returns its failure to the
                        // dialog instead.
                        s.flash_preset(written ? "Saved " + base::quote::curly(name) : written.message());
                        return Reply::close();
                    }));
            }
            const auto written = editor.write_user_preset(name, folder);
            if (!written) return failure(written.message());
            editor.flash_preset("Saved " + base::quote::curly(name));
            return Reply::close();
        });
}

// ---- exporting -------------------------------------------------------------------------

std::string export_file_name(std::string_view preset_name) {
    const auto cleaned = presets::valid_name(preset_name);
    // A refused name such as "Bass: Deep/1" gives "Bass_ Deep_1", and so "Bass_ Deep_1.preset".
    const std::string stem = cleaned ? cleaned.value() : safe_file_stem(preset_name);
    return stem + std::string(PRESET_EXTENSION);
}

void export_current(editor::presets::PresetIo& io, const editor::EditorState& state) {
    const auto [name, text] = state.current_preset_text();
    io.export_file(export_file_name(name), text);
}

void export_all(editor::presets::PresetIo* io, const SharedBrowser& shared, const editor::EditorState& state) {
    std::string text;
    std::size_t written = 0;
    std::size_t listed = 0;
    {
        // The borrow covers both listings and ends before the file is handed over or the message
        // written.
        const auto guard = shared.borrow();
        const presets::PresetStore& store = *guard->store;
        listed = places::preset_count(store.tree());
        std::tie(text, written) = library::export_library(store, state.product);
    }
    // The tree may have moved between the two listings; never count below zero.
    const std::size_t unreadable = listed > written ? listed - written : 0;
    std::optional<std::string> message;
    if (written == 0) {
        message = std::string(NOTHING_TO_EXPORT);
        // Presets were there but none could be read: say so, or the user looks for a fault
        // in the library rather than in the files.
        if (unreadable > 0) *message += ": " + std::to_string(unreadable) + " couldn't be read";
    } else if (unreadable == 1) {
        message = "1 preset couldn't be read and was left out";
    } else if (unreadable > 1) {
        message = std::to_string(unreadable) + " presets couldn't be read and were left out";
    }
    // The text was built under the borrow but is handed over without it. Without a service nothing
    // is exported, yet the message below is still given.
    if (written > 0 && io != nullptr) io->export_file(library::DEFAULT_EXPORT_NAME, text);
    // When everything was written there is no message, and the status line keeps what it had.
    if (message) {
        const auto guard = shared.borrow_mut();
        guard->message = std::move(message);
        guard->changed = true;
    }
}

// ---- the menus' picks ------------------------------------------------------------------

list::Pick export_pick(std::shared_ptr<editor::presets::PresetIo> io, SharedBrowser shared) {
    // The callback shares ownership of the service, so the raw pointer passed to export_all stays
    // valid during the call. Row numbers follow EXPORT_MENU.
    return [io = std::move(io), shared = std::move(shared)](std::size_t row, editor::EditorState& state) {
        if (row == 0) {
            if (io) export_current(*io, state);
        } else if (row == 1) {
            export_all(io.get(), shared, state);
        }
        return Reply::close();
    };
}

list::Pick preset_pick(PresetMenu menu) {
    return [menu = std::move(menu)](std::size_t row, editor::EditorState&) {
        // The cases follow the order of PRESET_MENU and must change with it. The builders get
        // copies of menu's fields, so the pick itself stays unchanged.
        switch (row) {
            case 0: return Reply::replace(preset_rename(menu.shared, menu.row, menu.path));
            case 1:
                return Reply::replace(
                    move_menu(menu.shared, menu.menu.x, menu.menu.y, menu.path, menu.view_width, menu.view_height));
            case 2: return Reply::replace(preset_delete(menu.shared, menu.confirm, menu.path));
            default: return Reply::close();
        }
    };
}

list::Pick folder_pick(FolderMenu menu) {
    return [menu = std::move(menu)](std::size_t row, editor::EditorState&) {
        // Same order as FOLDER_MENU; go_to makes the browser follow the folder only if it was
        // showing it.
        switch (row) {
            case 0: return Reply::replace(folder_rename(menu.shared, menu.row, menu.folder, menu.go_to));
            case 1: return Reply::replace(folder_delete(menu.shared, menu.confirm, menu.folder));
            default: return Reply::close();
        }
    };
}

}  // namespace velloquine::browser::actions
