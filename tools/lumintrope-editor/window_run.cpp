/*
 * Turns the script's input into native window events, feeds them to an editor window opened on a
 * recording layer, and reads back what that window presented. Opening, timer ticks, input and
 * scale changes each end by serving pending redraws, so a frame read afterwards shows their
 * effect. The clock is set before a tick or an input is delivered, because the window's handlers
 * run inside that call. Positions arrive in logical units and are multiplied by the current
 * backing scale on the way in.
 */
#include "window_run.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace lumintrope_editor {

namespace {

namespace ev = velloquine_host_native::layer::event;
namespace raw = velloquine_core::input::raw;
namespace hw = velloquine_host_native::window;
using velloquine_core::input::NamedKey;
using velloquine_core::input::PointerButton;

// Indexed by the value of NamedKey, so the order must match that enum. A key added there needs its
// name at the same place here.
constexpr std::array<const char*, 14> KEY_NAMES = {"Enter",   "Escape",    "Backspace", "Delete",      "Tab",
                                                   "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",  "Home",
                                                   "End",     "PageUp",    "PageDown",  "Unidentified"};

// The key's name as a window layer reports it: a named key's web name, else the
// character's UTF-8 text.
std::string key_name(const velloquine_core::input::Key& key) {
    if (const auto* named = std::get_if<NamedKey>(&key.key)) return KEY_NAMES[static_cast<std::size_t>(*named)];
    // Not a named key, so the variant holds a character. It is encoded by hand as one to four
    // UTF-8 bytes, the lead byte giving the length and each later byte carrying six bits.
    const auto c = static_cast<std::uint32_t>(std::get<char32_t>(key.key));
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example U+00E9 gives 0xC3 0xA9: the top bits are 3, the low six are 0x29.
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example U+20AC gives 0xE2 0x82 0xAC.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

ev::ButtonId button_id(const PointerButton& b) {
    switch (b.which) {
        case PointerButton::Which::Primary: return {ev::Button::Left, 0};
        case PointerButton::Which::Secondary: return {ev::Button::Right, 0};
        case PointerButton::Which::Middle: return {ev::Button::Middle, 0};
        case PointerButton::Which::Other: break;
    }
    // Buttons 3 and 4 have names of their own in the layer's events; another number, such as 5, is
    // passed on as Other with that number.
    if (b.number == 3) return {ev::Button::Back, 0};
    if (b.number == 4) return {ev::Button::Forward, 0};
    return {ev::Button::Other, b.number};
}

}  // namespace

base::result::Result<std::unique_ptr<WindowRun>> WindowRun::open(
    velloquine::editor::SharedState state, std::unique_ptr<velloquine_core::raster::RasterSource> raster, float scale,
    std::optional<std::string_view> badge) {
    // Held on the heap from the start, so layer_ keeps its address while the window opened on it
    // exists.
    std::unique_ptr<WindowRun> run(new WindowRun());
    run->backing_ = scale;
    // Read before state is moved into the window below. The borrow is a temporary that ends with
    // this statement, so it isn't held while the window opens.
    const auto size = state.borrow()->layout.size;
    hw::EmbedOptions options;
    options.title = "lumintrope-editor";
    options.base_width = size[0];
    options.base_height = size[1];
    options.scale = run->backing_;
    auto opened = hw::open_embedded(run->layer_, 0, options, std::move(state), std::move(raster));
    if (!opened) return base::result::failure(opened.message());
    run->editor_.emplace(std::move(opened).value());
    // The first frame is enough to hold; older ones only cost memory.
    run->layer_.presented()->keep = 1;
    if (badge) run->editor_->set_badge(*badge);
    // Serves a redraw asked for while opening, so the first picture doesn't have to wait for a
    // tick.
    run->serve();
    return run;
}

// Closes the editor while the layer and the clock override still exist. The member order would
// give the same sequence; keep editor_ declared after them.
WindowRun::~WindowRun() { editor_.reset(); }

// The borrow ends at the return, so use the reference at once and don't keep it across a call that
// runs window callbacks.
hw::Inner& WindowRun::inner() const {
    // Null when the layer has no handler or one of another type; the check below stops either case
    // before it is used.
    auto* window = dynamic_cast<hw::EditorWindow*>(layer_.handler());
    base::error::check(window != nullptr, "the editor window is closed");
    // Between callbacks nobody holds the window's state.
    return *window->inner().borrow_mut();
}

velloquine::editor::EditorView& WindowRun::view() const { return *inner().view; }

void WindowRun::serve() {
    // A redraw asks for nothing further; the bound only keeps a fault from spinning.
    for (int i = 0; i < 4 && layer_.redraw_pending(); ++i) (void)layer_.serve();
}

void WindowRun::timer(double now) {
    clock_.set(now);
    layer_.timer();
    serve();
}

void WindowRun::send(const velloquine_host_native::layer::NativeEvent& event) { (void)layer_.event(event); }

void WindowRun::input(const velloquine_core::input::RawKind& input, double now) {
    clock_.set(now);
    // At a backing scale of 1.5 the logical point (10, 20) becomes (15, 30).
    auto device = [&](velloquine_core::input::Position p) {
        return std::pair<double, double>{static_cast<double>(p.x) * backing_, static_cast<double>(p.y) * backing_};
    };
    // Moves the pointer there first unless it is there already.
    auto point_at = [&](velloquine_core::input::Position p, velloquine_core::input::Mods mods) {
        // Compared in logical units, as the translator keeps them. Skipping the move when the
        // pointer is already there spares the window an extra event the script did not ask for.
        if (inner().translator.last_pointer() == p) return;
        const auto [x, y] = device(p);
        send(ev::PointerMoved{x, y, mods});
    };
    // Chosen by type at compile time. A kind without a branch would send nothing and still
    // compile, so a new one needs its branch here.
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, raw::Move>) {
                const auto [x, y] = device(in.position);
                send(ev::PointerMoved{x, y, in.mods});
            } else if constexpr (std::is_same_v<T, raw::Press>) {
                point_at(in.position, in.mods);
                send(ev::ButtonPressed{button_id(in.button), in.mods});
            } else if constexpr (std::is_same_v<T, raw::Release>) {
                point_at(in.position, in.mods);
                send(ev::ButtonReleased{button_id(in.button), in.mods});
            } else if constexpr (std::is_same_v<T, raw::Scroll>) {
                point_at(in.position, in.mods);
                // Only the position is scaled; the scroll amounts go through unchanged.
                send(ev::Wheel{in.dx, in.dy, false, in.mods});
            } else if constexpr (std::is_same_v<T, raw::KeyInput>) {
                send(ev::Key{key_name(in.key), in.pressed, in.mods});
            } else if constexpr (std::is_same_v<T, raw::Leave>) {
                send(ev::PointerLeft{});
            } else if constexpr (std::is_same_v<T, raw::FocusLost>) {
                send(ev::Unfocused{});
            } else if constexpr (std::is_same_v<T, raw::Drop>) {
                // A drop carries its own position, so no pointer move is sent before it.
                const auto [x, y] = device(in.position);
                if (const auto* files = std::get_if<velloquine_core::input::DropFiles>(&in.payload)) {
                    send(ev::DragDropped{x, y, ev::FilePaths{files->paths}});
                } else {
                    send(ev::DragDropped{x, y, ev::OtherData{}});
                }
            }
        },
        input);
    serve();
}

void WindowRun::scale(float backing) {
    // Stored as well as sent, since later input is converted with this value.
    backing_ = backing;
    editor_->set_scale(backing_);
    serve();
}

std::optional<velloquine_core::draw::Pixmap> WindowRun::frame() const {
    return velloquine_host_native_testing::last_frame(*layer_.presented());
}

std::vector<velloquine_core::geom::PixelRect> WindowRun::take_drawn() {
    std::vector<velloquine_core::geom::PixelRect> drawn;
    const auto& frames = layer_.presented()->frames;
    // frames_seen_ lasts between calls, so each frame's damage is handed out once. With three
    // frames seen and five recorded, this call collects the last two.
    for (; frames_seen_ < frames.size(); ++frames_seen_) {
        drawn.insert(drawn.end(), frames[frames_seen_].damage.begin(), frames[frames_seen_].damage.end());
    }
    return drawn;
}

}  // namespace lumintrope_editor
