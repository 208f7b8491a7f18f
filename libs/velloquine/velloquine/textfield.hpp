#pragma once
// The framework's one-line text editor and its services. A TextField has a caret, a
// selection, mouse selection, the usual editing keys, paste from the clipboard, a
// character limit and horizontal scrolling, and runs a commit callback on Enter. It is
// embedded in other panels (a search field, a dialog's name field) or sits on the panel
// stack by itself (renaming). With a host's native prompt it hands its editing over to
// it (`ask`) and picks the answer up in `poll`. Main thread only.
//
// Positions are character indices (Unicode scalar values; an ill-formed byte sequence
// counts as one character, as everywhere), never bytes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/shared_cell.hpp"
#include "velloquine/panel.hpp"
#include "velloquine/prompt.hpp"
#include "velloquine/tooltip.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"

namespace velloquine::textfield {

// Where pasted text comes from (the platform's clipboard, or a test's). Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text; none when it holds no text.
    virtual std::optional<std::string> text() = 0;
};

// The editor state holds the window's clipboard through one of these; the text fields
// borrow it for one call.
using SharedClipboard = base::shared_cell::SharedCell<std::unique_ptr<Clipboard>>;

// The most characters typing, pasting and set_text produce.
inline constexpr std::size_t LIMIT = 64;

class TextField final : public panel::Panel {
public:
    // Runs on Enter and on a native prompt's text, with a copy of the text.
    using Commit = std::function<panel::Reply(std::string text, editor::EditorState& state)>;

    // Holds `text` whole, all of it selected (caret at the end, anchor 0); title "Name".
    TextField(const velloquine_core::geom::Rect& rect, std::string_view text, Commit commit);

    // Characters in `text`.
    std::size_t len() const;
    // The width of the first i characters at the text size, measured at `measure_scale`
    // (logical pixels); i beyond the end measures the whole text.
    float x_of(std::size_t i) const;
    // Types one character: control characters are ignored, and so is anything beyond
    // `limit` while nothing is selected; otherwise it replaces the selection.
    void insert(char32_t character);
    // Removes the selection, leaving caret and anchor at its start; whether anything went.
    bool delete_selection();
    // Replaces the selection with the text trimmed of white space, control characters
    // turned into spaces, stopping at `limit` characters.
    void paste(std::string_view text);
    // The first `limit` characters of `text`, all selected, scrolled to the start.
    void set_text(std::string_view text);
    // Hands editing to the state's native prompt: the field turns native for good and
    // opens a prompt with its title and text unless one is pending. Whether the state
    // has a prompt service.
    bool ask(editor::EditorState& state);
    // Scrolls just enough that the caret is inside the visible width.
    void keep_caret_in_view() const;
    // The selection as (start, end) character indices.
    std::pair<std::size_t, std::size_t> selection() const;

    std::string_view kind() const override { return "text field"; }
    velloquine_core::geom::Rect rect() const override { return rect_; }
    // Measures again when the device scale changed since the last draw.
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::draw::Transform& transform) const override;
    panel::CursorKind cursor(float, float) const override { return panel::CursorKind::TextBeam; }
    panel::Reply input(const panel::Input& input, editor::EditorState& state) override;
    bool takes_text() const override { return !native; }
    // Opens the native prompt on the first poll when there is one, then waits for its
    // answer: a cancel closes the field; a text is set and committed, and unless the
    // commit closes, opens or replaces, the prompt opens again on the next poll.
    panel::Reply poll(editor::EditorState& state) override;

    // Owners may move the field (a dialog lays its name field out).
    void set_rect(const velloquine_core::geom::Rect& rect) { rect_ = rect; }

    std::string text;
    std::string title = "Name";  // the native prompt's title
    tooltip::Lettering lettering = tooltip::Lettering::shared();
    Commit commit;
    std::size_t caret = 0;   // the insertion point
    std::size_t anchor = 0;  // the selection's other end
    std::size_t limit = LIMIT;
    std::optional<prompt::Prompt> prompt;  // the pending native prompt
    // How far the text is shifted left to keep the caret visible (logical pixels), and
    // the device scale widths are measured at; drawing updates both.
    mutable float scroll = 0.0f;
    mutable float measure_scale = 1.0f;
    bool selecting = false;  // a press is held: moves extend the selection
    bool native = false;     // editing went to the native prompt; never turns back

private:
    // The character index whose x_of is nearest a logical x inside the field.
    std::size_t nearest(float px) const;
    // Byte offset of a character index (the end for any index past it).
    std::size_t byte_of(std::size_t index) const;
    void erase(std::size_t from, std::size_t to);
    panel::Reply key(const velloquine_core::input::raw::KeyInput& key, editor::EditorState& state);

    velloquine_core::geom::Rect rect_;
};

}  // namespace velloquine::textfield
