// Renders the demo faceplate through the compositor, as PNGs a person opens.
//
//   velloquine-compose [OPTIONS] --out FRAME.png
//   velloquine-compose [OPTIONS] --script FILE --out-dir DIR
//
// OPTIONS set up the first frame:
//   --scale S                          device scale (default 1)
//   --state ID=VALUE[,hov|press|sel|dim]...   a control's value and flags; ID is its id or name
//   --badge TEXT                       the corner badge
//   --page G=P                         show page P of group G (index or name)
//   --overlay x,y,w,h[,opaque]         a panel on the overlay stack (logical rectangle)
// Options may repeat. --out writes the one frame.
//
// A script holds one step per line ("#" starts a comment line):
//   state ID=VALUE[,flags...]    set a control's state; damages the control
//   page G=P                     show a page; damages its region and the group's tabs
//   push x,y,w,h[,opaque]        open a panel on the overlay stack
//   pop                          close the topmost panel
//   top x,y,w,h | top none       set or clear the top overlay (a tooltip)
//   badge TEXT | badge           set or clear the badge
//   scale S                      a new device scale
// Every step renders only the damage into one persistent frame and writes, numbered from
// 000 (the first full frame) on, frame_NNN.png, damage_NNN.png (the frame with every
// drawn rectangle outlined) and one line "NNN: x,y,w,h ..." on standard output.
// A refused argument or script line gives one line naming it and exit status 2; --help
// prints every option to standard output (status 0).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "testing/demo_layout.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"

namespace {

using namespace velloquine_core;
using compositor::Compositor;
using geom::PixelRect;
using geom::Rect;

constexpr int EXIT_REFUSED = 2;
constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);
constexpr draw::Colour PANEL = draw::Colour::rgba8(28, 34, 46, 255);
constexpr draw::Colour PANEL_SEE_THROUGH = draw::Colour::rgba8(28, 34, 46, 200);
constexpr draw::Colour PANEL_EDGE = draw::Colour::rgba8(120, 150, 200, 255);
constexpr draw::Colour TIP = draw::Colour::rgba8(250, 240, 200, 255);
constexpr draw::Colour TIP_EDGE = draw::Colour::rgba8(60, 60, 60, 255);
constexpr draw::Rgba8 OUTLINE{255, 0, 255, 255};

struct Refused {
    std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Refused{std::move(why)}; }

// A panel on the overlay stack, or the tooltip: a filled box with a border one device
// pixel wide. An opaque panel says so, so the controls it covers need no redraw.
class Box final : public compositor::Overlay {
public:
    Box(Rect rect, draw::Colour fill, draw::Colour edge, bool opaque)
        : rect_(rect), fill_(fill), edge_(edge), opaque_(opaque) {}
    Rect rect() const override { return rect_; }
    void draw(draw::PixmapView view, const draw::Transform& transform) override {
        draw::fill_rect(view, rect_, draw::Paint::solid(fill_), transform);
        // The border inset by half a device pixel, so that it lands on whole pixels.
        const float s = transform.sx;
        const float h = 0.5f / s;
        draw::Path path;
        path.move_to(rect_.x + h, rect_.y + h);
        path.line_to(rect_.x + rect_.w - h, rect_.y + h);
        path.line_to(rect_.x + rect_.w - h, rect_.y + rect_.h - h);
        path.line_to(rect_.x + h, rect_.y + rect_.h - h);
        path.close();
        draw::Stroke stroke;
        stroke.width = 1.0f / s;
        draw::stroke_path(view, path, stroke, draw::Paint::solid(edge_), transform);
    }
    std::optional<Rect> opaque() const override { return opaque_ ? std::optional<Rect>(rect_) : std::nullopt; }

private:
    Rect rect_;
    draw::Colour fill_;
    draw::Colour edge_;
    bool opaque_;
};

std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t at = text.find(by);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text = text.substr(at + 1);
    }
}

template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

float scale_of(std::string_view text) {
    const auto s = number<float>(text);
    if (!s || !(*s > 0.0f) || *s > 16.0f) refuse("not a scale from 0 to 16: '" + std::string(text) + "'");
    return *s;
}

Rect rect_of(std::string_view text, bool& opaque) {
    const auto parts = split(text, ',');
    opaque = false;
    if (parts.size() == 5 && parts[4] == "opaque") {
        opaque = true;
    } else if (parts.size() != 4) {
        refuse("not a rectangle x,y,w,h[,opaque]: '" + std::string(text) + "'");
    }
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = number<float>(parts[i]);
        if (!n) refuse("not a rectangle x,y,w,h[,opaque]: '" + std::string(text) + "'");
        v[i] = *n;
    }
    return {v[0], v[1], v[2], v[3]};
}

// The demo faceplate, its compositor and what the editor view would keep beside it.
class Session {
public:
    explicit Session(float scale)
        : layout_(testing::demo_layout()),
          faceplate_(testing::demo_faceplate(), FALLBACK),
          compositor_(Compositor::with_widgets(layout_, widgets(layout_, skins_))),
          states_(layout_.controls.size()) {
        // Every control somewhere along its range, so the frame shows a variety of positions.
        for (std::size_t i = 0; i < states_.size(); ++i) states_[i].value = static_cast<float>((i * 37) % 101) / 100.0f;
        select_tabs();
        compositor_.set_scale(scale);
        target_ = frame();
    }

    // A full step given as text (a script line, or an option turned into one).
    void apply(std::string_view line) {
        const std::size_t space = line.find(' ');
        const std::string_view verb = line.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        if (verb == "state") {
            set_state(rest);
        } else if (verb == "page") {
            show_page(rest);
        } else if (verb == "push") {
            bool opaque = false;
            const Rect r = rect_of(rest, opaque);
            compositor_.push_overlay(std::make_unique<Box>(r, opaque ? PANEL : PANEL_SEE_THROUGH, PANEL_EDGE, opaque));
        } else if (verb == "pop" && rest.empty()) {
            compositor_.pop_overlay();
        } else if (verb == "top") {
            if (rest == "none") {
                compositor_.set_top(nullptr);
            } else {
                bool opaque = false;
                const Rect r = rect_of(rest, opaque);
                compositor_.set_top(std::make_unique<Box>(r, TIP, TIP_EDGE, opaque));
            }
        } else if (verb == "badge") {
            compositor_.set_badge(rest.empty() ? std::nullopt : std::optional<std::string_view>(rest));
        } else if (verb == "scale") {
            compositor_.set_scale(scale_of(rest));
            target_ = frame();
        } else {
            refuse("not a step: '" + std::string(line) + "'");
        }
    }

    const std::vector<PixelRect>& render() { return compositor_.render(target_.view(), faceplate_, states_); }
    const draw::Pixmap& target() const { return target_; }

private:
    static std::vector<std::unique_ptr<widget::Widget>> widgets(const layout::Layout& layout,
                                                                raster::SkinCache& skins) {
        std::vector<std::unique_ptr<widget::Widget>> out;
        for (const auto& control : layout.controls) out.push_back(widget::widget_for(control, skins));
        return out;
    }

    draw::Pixmap frame() const {
        const auto [w, h] = compositor_.frame_size();
        auto p = draw::Pixmap::make(w, h);
        if (!p) refuse("a frame of " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot be made");
        return std::move(*p);
    }

    layout::ControlId control(std::string_view text) const {
        if (const auto id = number<std::uint32_t>(text)) {
            if (*id < layout_.controls.size()) return static_cast<layout::ControlId>(*id);
        }
        for (const auto& c : layout_.controls) {
            if (c.name == text) return c.id;
        }
        refuse("no such control: '" + std::string(text) + "'");
    }

    // ID=VALUE[,flag...]: the flags named are set, the others cleared.
    void set_state(std::string_view text) {
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) refuse("not ID=VALUE[,flags]: '" + std::string(text) + "'");
        const layout::ControlId id = control(text.substr(0, eq));
        const auto parts = split(text.substr(eq + 1), ',');
        const auto value = number<float>(parts[0]);
        if (!value) refuse("not a value: '" + std::string(parts[0]) + "'");
        widget::ControlState s = states_[id];
        s.value = *value;
        s.hovered = s.pressed = s.dimmed = false;
        s.selected = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "hov") {
                s.hovered = true;
            } else if (parts[i] == "press") {
                s.pressed = true;
            } else if (parts[i] == "sel") {
                s.selected = true;
            } else if (parts[i] == "dim") {
                s.dimmed = true;
            } else {
                refuse("not a flag (hov, press, sel, dim): '" + std::string(parts[i]) + "'");
            }
        }
        states_[id] = s;
        compositor_.damage_control(id);
    }

    // G=P, each an index or G a group's name; the group's tabs follow, as the editor's do.
    void show_page(std::string_view text) {
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) refuse("not G=P: '" + std::string(text) + "'");
        const std::string_view g = text.substr(0, eq);
        std::optional<std::uint16_t> group = number<std::uint16_t>(g);
        if (!group) group = layout_.page_group(g);
        if (!group || *group >= layout_.page_groups.size()) refuse("no such page group: '" + std::string(g) + "'");
        const auto page = number<std::uint16_t>(text.substr(eq + 1));
        if (!page || *page >= layout_.page_groups[*group].pages.size()) {
            refuse("page group " + std::string(layout_.page_groups[*group].name) + " has no page '" +
                   std::string(text.substr(eq + 1)) + "'");
        }
        compositor_.show_page(*group, *page);
        select_tabs();
    }

    // A tab is selected while its page is shown; a tab that changes is redrawn.
    void select_tabs() {
        for (std::uint16_t g = 0; g < layout_.page_groups.size(); ++g) {
            for (const layout::ControlSpec* tab : layout_.tabs(g)) {
                const bool selected = tab->kind.option == compositor_.shown_pages()[g];
                if (states_[tab->id].selected == selected) continue;
                states_[tab->id].selected = selected;
                compositor_.damage_control(tab->id);
            }
        }
    }

    const layout::Layout& layout_;
    raster::SkinCache skins_;
    raster::EmbeddedRaster faceplate_;
    Compositor compositor_;
    std::vector<widget::ControlState> states_;
    draw::Pixmap target_ = std::move(*draw::Pixmap::make(1, 1));
};

// The frame with every drawn rectangle outlined one device pixel wide, just inside it.
draw::Pixmap outlined(const draw::Pixmap& frame, const std::vector<PixelRect>& rects) {
    draw::Pixmap out = std::move(*draw::Pixmap::make(frame.width(), frame.height()));
    std::copy(frame.bytes().begin(), frame.bytes().end(), out.bytes().begin());
    for (const PixelRect& r : rects) {
        const auto x0 = static_cast<std::uint32_t>(r.x), y0 = static_cast<std::uint32_t>(r.y);
        const std::uint32_t x1 = x0 + r.w - 1, y1 = y0 + r.h - 1;
        for (std::uint32_t x = x0; x <= x1; ++x) {
            out.set_pixel(x, y0, OUTLINE);
            out.set_pixel(x, y1, OUTLINE);
        }
        for (std::uint32_t y = y0; y <= y1; ++y) {
            out.set_pixel(x0, y, OUTLINE);
            out.set_pixel(x1, y, OUTLINE);
        }
    }
    return out;
}

std::string listing(const std::vector<PixelRect>& rects) {
    std::string out;
    for (const PixelRect& r : rects) {
        out += ' ' + std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
               std::to_string(r.h);
    }
    return out;
}

void write(const draw::Pixmap& pixmap, const std::filesystem::path& path) {
    const auto written = draw::write_png(pixmap, path.string());
    if (!written) refuse(path.string() + ": " + written.message());
}

std::string numbered(std::size_t step) {
    char name[16];
    std::snprintf(name, sizeof name, "%03zu", step);
    return name;
}

const char* const USAGE =
    "usage: velloquine-compose [options] --out FRAME.png\n"
    "       velloquine-compose [options] --script FILE --out-dir DIR\n"
    "Renders the demo faceplate through the compositor, as PNGs a person opens. The options\n"
    "set up the first frame and may repeat; a refused argument or script line gives one line\n"
    "naming it and exit status 2.\n"
    "  --scale S                             device scale, above 0 up to 16 (default 1)\n"
    "  --state ID=VALUE[,hov|press|sel|dim]  a control's value and flags; ID is its id or name\n"
    "  --badge TEXT                          the corner badge\n"
    "  --page G=P                            show page P of group G (index or name)\n"
    "  --overlay x,y,w,h[,opaque]            a panel on the overlay stack (logical rectangle)\n"
    "  --out FRAME.png                       write the first frame\n"
    "  --script FILE                         steps run after the first frame, one a line (state,\n"
    "                                        page, push, pop, top, badge, scale; see main.cpp)\n"
    "  --out-dir DIR                         with --script: frame_NNN.png and damage_NNN.png for\n"
    "                                        every step, one line of drawn rectangles each\n"
    "  --help                                print this text\n";

int run(int argc, char** argv) {
    float scale = 1.0f;
    std::vector<std::string> setup;  // the options as steps, applied before the first frame
    std::optional<std::string> out, script, out_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (i + 1 >= argc) refuse(std::string(arg) + ": needs a value, or is not an option");
        const std::string value = argv[++i];
        if (arg == "--scale") {
            scale = scale_of(value);
        } else if (arg == "--state") {
            setup.push_back("state " + value);
        } else if (arg == "--badge") {
            setup.push_back("badge " + value);
        } else if (arg == "--page") {
            setup.push_back("page " + value);
        } else if (arg == "--overlay") {
            setup.push_back("push " + value);
        } else if (arg == "--out") {
            out = value;
        } else if (arg == "--script") {
            script = value;
        } else if (arg == "--out-dir") {
            out_dir = value;
        } else {
            refuse("unknown option '" + std::string(arg) + "'");
        }
    }
    if (!out && !(script && out_dir)) {
        refuse(
            "usage: velloquine-compose [--scale S] [--state ID=V[,hov|press|sel|dim]] [--badge TEXT] "
            "[--page G=P] [--overlay x,y,w,h[,opaque]] (--out FRAME.png | --script FILE --out-dir DIR)");
    }

    Session session(scale);
    for (const std::string& step : setup) session.apply(step);
    const auto& first = session.render();
    if (out) write(session.target(), *out);
    if (!script) return 0;

    std::ifstream file(*script);
    if (!file) refuse("cannot read '" + *script + "'");
    const std::filesystem::path dir(*out_dir);
    std::filesystem::create_directories(dir);
    const auto emit = [&](std::size_t step, const std::vector<PixelRect>& rects) {
        write(session.target(), dir / ("frame_" + numbered(step) + ".png"));
        write(outlined(session.target(), rects), dir / ("damage_" + numbered(step) + ".png"));
        std::cout << numbered(step) << ':' << listing(rects) << '\n';
    };
    emit(0, first);
    std::string line;
    std::size_t line_number = 0, step = 0;
    while (std::getline(file, line)) {
        ++line_number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        try {
            session.apply(line);
        } catch (const Refused& r) {
            refuse(*script + ": line " + std::to_string(line_number) + ": " + r.why);
        }
        emit(++step, session.render());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Refused& r) {
        std::cerr << "velloquine-compose: " << r.why << '\n';
        return EXIT_REFUSED;
    } catch (const base::error::ProgramError& e) {
        std::cerr << "velloquine-compose: " << e.what() << '\n';
        return 1;
    }
}
