/*
 * Asks for a path inside the editor itself, with a text field and two buttons. Starting a dialog
 * makes one shared Choice, queues a panel that holds it and returns a pending object that holds it
 * too. The panel writes the answer and the pending object reads it when polled; in the other
 * direction, dropping the pending object raises a flag that makes the panel close. The first
 * answer written stays, and a panel destroyed without one records a cancel, so a polled choice
 * cannot stay open after its panel has gone.
 */
#include "velloquine_host_native/file_chooser/path_field.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/utf8.hpp"
#include "velloquine/dialog.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/theme.hpp"

namespace velloquine_host_native::file_chooser::path_field {

namespace {

namespace draw = velloquine_core::draw;
namespace input = velloquine_core::input;
using velloquine::panel::Reply;
using velloquine_core::geom::Rect;

// How far the panel keeps from the editor's edges.
constexpr float MARGIN = 8.0f;

// Copying is ruled out because destroying a copy would mark the shared choice abandoned while the
// original is still being polled.
class PendingField final : public Pending {
public:
    explicit PendingField(std::shared_ptr<Choice> choice) : choice_(std::move(choice)) {}
    ~PendingField() override { choice_->abandoned = true; }
    PendingField(const PendingField&) = delete;
    PendingField& operator=(const PendingField&) = delete;

    // Copies the answer and leaves it in place, so asking again gives the same one.
    Answer poll() override { return choice_->answer.value_or(answer::NotYet{}); }

private:
    std::shared_ptr<Choice> choice_;
};

}  // namespace

std::string home_folder() {
    // An empty HOME counts as unset; otherwise relative paths would have no folder to start from.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    // Holds the strings that entry points into, so it must live until pw_dir has been copied into
    // the returned string.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and then leaves found null, so both
    // are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    return "/";
}

std::string resolve(std::string_view typed, std::string_view home) {
    // Trailing slashes go first so that joining adds exactly one: "/home/u//" and "a" give
    // "/home/u/a". A lone "/" is kept.
    std::string base(home);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // With "/" as the base, "a" must become "/a" and not "//a". An empty rest, from "~/" or an
    // empty field, gives the home folder itself.
    const auto under_home = [&](std::string_view rest) {
        if (rest.empty()) return base;
        return base == "/" ? "/" + std::string(rest) : base + "/" + std::string(rest);
    };
    if (typed == "~") return base;
    if (typed.starts_with("~/")) return under_home(typed.substr(2));
    if (typed.starts_with('/')) return std::string(typed);
    // Another user's "~name/x" is not expanded: it ends up here as a plain relative path under the
    // home folder.
    return under_home(typed);
}

// ---- PathPanel

PathPanel::PathPanel(std::shared_ptr<Choice> choice, std::string title_, std::string_view text,
                     std::size_t selected_from, std::string home)
    : title(std::move(title_)), field(Rect{}, "", nullptr), choice_(std::move(choice)), home_(std::move(home)) {
    field.limit = PATH_LIMIT;
    field.set_text(text);
    field.caret = field.len();
    // An index past the end is clamped to the caret, which leaves nothing selected.
    field.anchor = std::min(selected_from, field.caret);
    // Adding both margins makes place arrive at the full WIDTH, so the panel has a usable layout
    // before the editor's real size is known.
    place(WIDTH + 2.0f * MARGIN, HEIGHT + 2.0f * MARGIN);
}

// The Cancel button and every other way of closing rely on this and write no answer themselves. An
// answer from choose is kept.
PathPanel::~PathPanel() {
    if (!choice_->answer) choice_->answer = answer::Cancelled{};
}

void PathPanel::place(float width, float height) {
    // An editor 300 wide gives a panel of 284. The floor of 120 wins in a very narrow editor, even
    // if the panel is then wider than the space. The height never shrinks.
    const float w = std::max(std::min(WIDTH, width - 2.0f * MARGIN), 120.0f);
    rect_ = velloquine::dialog::centred_over(Rect{0.0f, 0.0f, width, height}, w, HEIGHT, width, height);
    // The field's place derives from rect_, so it follows the new rect_, and the caret is brought
    // into view once the field has its new width.
    field.set_rect(field_rect());
    field.keep_caret_in_view();
}

Reply PathPanel::choose() {
    if (!choice_->answer) choice_->answer = answer::Chosen{resolve(field.text, home_)};
    return Reply::close();
}

Rect PathPanel::field_rect() const { return Rect{rect_.x + 10.0f, rect_.y + 36.0f, rect_.w - 20.0f, 20.0f}; }

// Both buttons are placed from the right edge: Cancel ends 88 before it and OK starts 82 before
// it, a gap of 6.
Rect PathPanel::button_rect(Button button) const {
    const float x = button == Button::Cancel ? rect_.x + rect_.w - 160.0f : rect_.x + rect_.w - 82.0f;
    return Rect{x, rect_.y + rect_.h - 32.0f, 72.0f, 22.0f};
}

std::optional<PathPanel::Button> PathPanel::button_at(float x, float y) const {
    if (button_rect(Button::Cancel).contains(x, y)) return Button::Cancel;
    if (button_rect(Button::Ok).contains(x, y)) return Button::Ok;
    return std::nullopt;
}

void PathPanel::draw(draw::PixmapView view, const draw::Transform& transform) const {
    namespace dialog = velloquine::dialog;
    const velloquine::theme::Theme& theme = velloquine::theme::CURRENT;
    const Rect& r = rect_;
    dialog::fill_rounded(view, r, theme.panel, transform);
    // Dividing by the scale keeps the outline one device pixel wide at each zoom.
    dialog::outline_in(view, r, theme.border, transform, 1.0f / transform.sx);
    dialog::label(lettering, view, title, Rect{r.x + 10.0f, r.y + 10.0f, r.w - 20.0f, 18.0f}, r.x + 10.0f, theme.text,
                  transform);
    field.draw(view, transform);
    dialog::button(lettering, view, "Cancel", button_rect(Button::Cancel), hover == Button::Cancel, false, transform);
    dialog::button(lettering, view, "OK", button_rect(Button::Ok), hover == Button::Ok, true, transform);
}

velloquine::panel::CursorKind PathPanel::cursor(float x, float y) const {
    if (button_at(x, y)) return velloquine::panel::CursorKind::PointingHand;
    if (field_rect().contains(x, y)) return field.cursor(x, y);
    return velloquine::panel::CursorKind::Arrow;
}

// The rounded corners do not cover what is behind them, so the area claimed stays 3 inside each
// edge: 460 by 100 gives 454 by 94. A panel too small for that inset claims nothing.
std::optional<Rect> PathPanel::opaque() const {
    if (!(rect_.w > 6.0f && rect_.h > 6.0f)) return std::nullopt;
    return Rect{rect_.x + 3.0f, rect_.y + 3.0f, rect_.w - 6.0f, rect_.h - 6.0f};
}

Reply PathPanel::input(const velloquine::panel::Input& event, velloquine::editor::EditorState& state) {
    return std::visit(
        [&](const auto& e) -> Reply {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, input::raw::Press>) {
                const float x = e.position.x;
                const float y = e.position.y;
                if (field_rect().contains(x, y)) return field.input(event, state);
                if (const auto b = button_at(x, y)) return *b == Button::Cancel ? Reply::close() : choose();
                // A press on the panel's own background does nothing; it neither cancels nor
                // reaches the field.
                return Reply::nothing();
            } else if constexpr (std::is_same_v<T, input::raw::Release>) {
                // Passed on wherever the pointer is, so a selection dragged out of the field can
                // still end.
                return field.input(event, state);
            } else if constexpr (std::is_same_v<T, input::raw::Move>) {
                Reply moved = field.input(event, state);
                const std::optional<Button> now = button_at(e.position.x, e.position.y);
                if (now == hover) return moved;
                // Both the button left and the button entered need repainting, and the field's own
                // reply to the move must be kept beside that damage.
                const std::optional<Button> before = std::exchange(hover, now);
                std::vector<Rect> rects;
                if (before) rects.push_back(button_rect(*before));
                if (now) rects.push_back(button_rect(*now));
                return Reply::and_(std::move(moved), Reply::damage(std::move(rects)));
            } else if constexpr (std::is_same_v<T, input::raw::KeyInput>) {
                const auto* named = std::get_if<input::NamedKey>(&e.key.key);
                // Enter is taken before the field sees it; other keys, and key releases, go to the
                // field.
                if (e.pressed && named != nullptr && *named == input::NamedKey::Enter) return choose();
                return field.input(event, state);
            } else {
                return Reply::nothing();
            }
        },
        event.kind);
}

Reply PathPanel::poll(velloquine::editor::EditorState&) {
    return choice_->abandoned ? Reply::close() : Reply::nothing();
}

// ---- PathField

PathField::PathField(std::shared_ptr<PanelQueue> panels, std::string home)
    : panels_(std::move(panels)), home_(std::move(home)) {}

std::unique_ptr<Pending> PathField::start(const Request& request) {
    auto choice = std::make_shared<Choice>();
    std::string folder = home_;
    if (folder.empty() || folder.back() != '/') folder += '/';
    // Counted in characters, as the panel's selection index is, not in bytes: "/home/é/" is 8
    // characters but 9 bytes.
    const std::size_t name_from = base::utf8::count(folder);
    // For an open the text ends where the selection would start, so nothing is selected and typing
    // continues after the slash.
    const std::string text = request.mode == Mode::Save ? folder + request.suggested_name : folder;
    // The panel takes a copy of the shared pointer before the line below moves it into the pending
    // object.
    panels_->waiting.push_back(std::make_unique<PathPanel>(choice, request.title, text, name_from, home_));
    return std::make_unique<PendingField>(std::move(choice));
}

}  // namespace velloquine_host_native::file_chooser::path_field
