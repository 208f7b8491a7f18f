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
// The arguments and the whole script are checked before anything is drawn or written: a
// refused argument or script line ("line N: ...") gives one line naming it and exit
// status 2, with nothing made; a frame that cannot be written gives one line and status
// 1. --help prints every option to standard output (status 0).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/quote.hpp"
#include "tool_cli/args.hpp"
#include "velloquine_core/compositor.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/raster.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/demo_layout.hpp"

namespace {

using namespace velloquine_core;
using compositor::Compositor;
using geom::PixelRect;
using geom::Rect;

constexpr std::string_view TOOL = "velloquine-compose";
constexpr int EXIT_FAILED = 1;
constexpr float MAX_SCALE = 16.0f;
constexpr draw::Colour FALLBACK = draw::Colour::rgba8(32, 32, 36, 255);
constexpr draw::Colour PANEL = draw::Colour::rgba8(28, 34, 46, 255);
constexpr draw::Colour PANEL_SEE_THROUGH = draw::Colour::rgba8(28, 34, 46, 200);
constexpr draw::Colour PANEL_EDGE = draw::Colour::rgba8(120, 150, 200, 255);
constexpr draw::Colour TIP = draw::Colour::rgba8(250, 240, 200, 255);
constexpr draw::Colour TIP_EDGE = draw::Colour::rgba8(60, 60, 60, 255);
constexpr draw::Rgba8 OUTLINE{255, 0, 255, 255};

// A step that cannot be: why, without the option or line that gave it.
struct Refused {
    std::string why;
};
[[noreturn]] void refuse(std::string why) { throw Refused{std::move(why)}; }

// What stops a sound run: a frame that cannot be made or written.
struct Failed {
    std::string why;
};
[[noreturn]] void fail(std::string why) { throw Failed{std::move(why)}; }

// A wrong invocation, as against a bad value: its line is followed by the usage.
struct Misuse {
    std::string line;
};
[[noreturn]] void misuse(std::string line) { throw Misuse{std::move(line)}; }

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

// A finite number a float holds, the whole text.
std::optional<float> real(std::string_view text) {
    const auto value = tool_cli::args::real(text);
    if (!value || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
    return static_cast<float>(*value);
}

float scale_of(std::string_view text) {
    const auto s = real(text);
    if (!s || !(*s > 0.0f) || *s > MAX_SCALE) refuse("not a scale from 0 to 16: '" + std::string(text) + "'");
    return *s;
}

// A logical rectangle, with whether it is opaque.
struct Area {
    Rect rect;
    bool opaque = false;
};

Area rect_of(std::string_view text) {
    const auto parts = split(text, ',');
    Area box;
    if (parts.size() == 5 && parts[4] == "opaque") {
        box.opaque = true;
    } else if (parts.size() != 4) {
        refuse("not a rectangle x,y,w,h[,opaque]: '" + std::string(text) + "'");
    }
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = real(parts[i]);
        if (!n) refuse("not a rectangle x,y,w,h[,opaque]: '" + std::string(text) + "'");
        v[i] = *n;
    }
    box.rect = {v[0], v[1], v[2], v[3]};
    return box;
}

// The steps, as a script line or an option gives them, checked against the layout.
struct SetState {
    layout::ControlId id;
    float value;
    bool hovered = false;
    bool pressed = false;
    bool selected = false;
    bool dimmed = false;
};
struct ShowPage {
    std::uint16_t group;
    std::uint16_t page;
};
struct Push {
    Area area;
};
struct Pop {};
struct Top {
    std::optional<Area> area;  // none: cleared
};
struct Badge {
    std::optional<std::string> text;  // none: cleared
};
struct NewScale {
    float scale;
};
using Step = std::variant<SetState, ShowPage, Push, Pop, Top, Badge, NewScale>;

layout::ControlId control(const layout::Layout& layout, std::string_view text) {
    if (const auto id = tool_cli::args::whole(text)) {
        if (*id >= 0 && static_cast<std::uint64_t>(*id) < layout.controls.size()) {
            return static_cast<layout::ControlId>(*id);
        }
    }
    for (const auto& c : layout.controls) {
        if (c.name == text) return c.id;
    }
    refuse("no such control: '" + std::string(text) + "'");
}

// ID=VALUE[,flag...]: the flags named are set, the others cleared.
SetState state_of(const layout::Layout& layout, std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) refuse("not ID=VALUE[,flags]: '" + std::string(text) + "'");
    const layout::ControlId id = control(layout, text.substr(0, eq));
    const auto parts = split(text.substr(eq + 1), ',');
    const auto value = real(parts[0]);
    if (!value) refuse("not a value: '" + std::string(parts[0]) + "'");
    SetState s{id, *value};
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
    return s;
}

// G=P, each an index or G a group's name.
ShowPage page_of(const layout::Layout& layout, std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) refuse("not G=P: '" + std::string(text) + "'");
    const std::string_view g = text.substr(0, eq);
    std::optional<std::uint16_t> group;
    if (const auto index = tool_cli::args::whole(g); index && *index >= 0 && *index < 65536) {
        group = static_cast<std::uint16_t>(*index);
    } else {
        group = layout.page_group(g);
    }
    if (!group || *group >= layout.page_groups.size()) refuse("no such page group: '" + std::string(g) + "'");
    const std::string_view p = text.substr(eq + 1);
    const auto page = tool_cli::args::whole(p);
    if (!page || *page < 0 || static_cast<std::uint64_t>(*page) >= layout.page_groups[*group].pages.size()) {
        refuse("page group " + std::string(layout.page_groups[*group].name) + " has no page '" + std::string(p) + "'");
    }
    return {*group, static_cast<std::uint16_t>(*page)};
}

// A full step given as text (a script line, or an option turned into one).
Step step_of(const layout::Layout& layout, std::string_view line) {
    const std::size_t space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (verb == "state") return state_of(layout, rest);
    if (verb == "page") return page_of(layout, rest);
    if (verb == "push") return Push{rect_of(rest)};
    if (verb == "pop" && rest.empty()) return Pop{};
    if (verb == "top") return rest == "none" ? Top{} : Top{rect_of(rest)};
    if (verb == "badge") return Badge{rest.empty() ? std::nullopt : std::optional<std::string>(rest)};
    if (verb == "scale") return NewScale{scale_of(rest)};
    refuse("not a step: '" + std::string(line) + "'");
}

// The demo faceplate, its compositor and what the editor view would keep beside it.
class Session {
public:
    explicit Session(float scale)
        : layout_(velloquine_core_testing::demo_layout()),
          faceplate_(velloquine_core_testing::demo_faceplate(), FALLBACK),
          compositor_(Compositor::with_widgets(layout_, widgets(layout_, skins_))),
          states_(layout_.controls.size()) {
        // Every control somewhere along its range, so the frame shows a variety of positions.
        for (std::size_t i = 0; i < states_.size(); ++i) states_[i].value = static_cast<float>((i * 37) % 101) / 100.0f;
        select_tabs();
        compositor_.set_scale(scale);
        target_ = frame();
    }

    void apply(const Step& step) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, SetState>) {
                    widget::ControlState& state = states_[s.id];
                    state.value = s.value;
                    state.hovered = s.hovered;
                    state.pressed = s.pressed;
                    state.selected = s.selected;
                    state.dimmed = s.dimmed;
                    compositor_.damage_control(s.id);
                } else if constexpr (std::is_same_v<T, ShowPage>) {
                    // The group's tabs follow, as the editor's do.
                    compositor_.show_page(s.group, s.page);
                    select_tabs();
                } else if constexpr (std::is_same_v<T, Push>) {
                    compositor_.push_overlay(box(s.area, PANEL, PANEL_SEE_THROUGH, PANEL_EDGE));
                } else if constexpr (std::is_same_v<T, Pop>) {
                    compositor_.pop_overlay();
                } else if constexpr (std::is_same_v<T, Top>) {
                    compositor_.set_top(s.area ? box(*s.area, TIP, TIP, TIP_EDGE) : nullptr);
                } else if constexpr (std::is_same_v<T, Badge>) {
                    compositor_.set_badge(s.text ? std::optional<std::string_view>(*s.text) : std::nullopt);
                } else if constexpr (std::is_same_v<T, NewScale>) {
                    compositor_.set_scale(s.scale);
                    target_ = frame();
                }
            },
            step);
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

    static std::unique_ptr<Box> box(const Area& area, draw::Colour opaque, draw::Colour see_through,
                                    draw::Colour edge) {
        return std::make_unique<Box>(area.rect, area.opaque ? opaque : see_through, edge, area.opaque);
    }

    draw::Pixmap frame() const {
        const auto [w, h] = compositor_.frame_size();
        auto p = draw::Pixmap::make(w, h);
        if (!p) fail("a frame of " + std::to_string(w) + " x " + std::to_string(h) + " pixels cannot be made");
        return std::move(*p);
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
    if (!written) fail("cannot write " + base::quote::quoted(path.string()) + ": " + written.message());
}

std::string numbered(std::size_t step) {
    char name[16];
    std::snprintf(name, sizeof name, "%03zu", step);
    return name;
}

constexpr const char* USAGE =
    "usage: velloquine-compose [options] --out FRAME.png\n"
    "       velloquine-compose [options] --script FILE --out-dir DIR\n";

constexpr const char* HELP =
    "Renders the demo faceplate through the compositor, as PNGs a person opens. The options\n"
    "set up the first frame and may repeat. The arguments and the whole script are checked\n"
    "before anything is drawn: a refused argument or script line gives one line naming it\n"
    "and exit status 2, and nothing is written.\n"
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

struct Options {
    float scale = 1.0f;
    std::vector<Step> setup;  // the options as steps, applied before the first frame
    std::optional<std::string> out, script, out_dir;
};

// Throws Misuse for a wrong invocation and tool_cli's Refusal for a bad value.
Options parse_arguments(int argc, char** argv) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("--")) misuse(base::quote::quoted(arg) + ": not an option");
        const bool known = arg == "--scale" || arg == "--state" || arg == "--badge" || arg == "--page" ||
                           arg == "--overlay" || arg == "--out" || arg == "--script" || arg == "--out-dir";
        if (!known) misuse(base::quote::quoted(arg) + ": unknown option");
        if (i + 1 >= argc) misuse(std::string(arg) + ": needs a value");
        const std::string value = argv[++i];
        try {
            if (arg == "--scale") {
                const double scale = tool_cli::args::real(arg, value);
                if (!(scale > 0.0 && scale <= MAX_SCALE)) {
                    tool_cli::args::refuse(arg, base::quote::quoted(value) + " out of range, above 0 up to 16");
                }
                o.scale = static_cast<float>(scale);
            } else if (arg == "--state") {
                o.setup.push_back(state_of(layout, value));
            } else if (arg == "--badge") {
                o.setup.push_back(Badge{value.empty() ? std::nullopt : std::optional<std::string>(value)});
            } else if (arg == "--page") {
                o.setup.push_back(page_of(layout, value));
            } else if (arg == "--overlay") {
                o.setup.push_back(Push{rect_of(value)});
            } else if (arg == "--out") {
                o.out = value;
            } else if (arg == "--script") {
                o.script = value;
            } else {
                o.out_dir = value;
            }
        } catch (const Refused& r) {
            tool_cli::args::refuse(arg, r.why);
        }
    }
    if (o.script && !o.out_dir) misuse("--script: needs --out-dir");
    if (o.out_dir && !o.script) misuse("--out-dir: needs --script");
    if (!o.out && !o.script) misuse("nothing to write: give --out or --script with --out-dir");
    return o;
}

// The script's steps, every line checked before any runs.
std::vector<Step> read_script(const std::string& text) {
    const layout::Layout& layout = velloquine_core_testing::demo_layout();
    std::vector<Step> steps;
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        try {
            steps.push_back(step_of(layout, line));
        } catch (const Refused& r) {
            refuse("line " + std::to_string(number) + ": " + r.why);
        }
    }
    return steps;
}

int run(const Options& o, const std::vector<Step>& steps) {
    Session session(o.scale);
    for (const Step& step : o.setup) session.apply(step);
    const auto& first = session.render();
    if (o.out) write(session.target(), *o.out);
    if (!o.script) return 0;

    const std::filesystem::path dir(*o.out_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) fail("--out-dir " + base::quote::quoted(dir.string()) + ": cannot make the folder: " + ec.message());
    const auto emit = [&](std::size_t step, const std::vector<PixelRect>& rects) {
        write(session.target(), dir / ("frame_" + numbered(step) + ".png"));
        write(outlined(session.target(), rects), dir / ("damage_" + numbered(step) + ".png"));
        std::cout << numbered(step) << ':' << listing(rects) << '\n';
    };
    emit(0, first);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        session.apply(steps[i]);
        emit(i + 1, session.render());
    }
    return 0;
}

// One line on standard error, after what the run printed so far.
int said(std::string_view why, int status) {
    std::cout.flush();
    std::cerr << TOOL << ": " << why << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::cout << USAGE << HELP;
            return 0;
        }
    }
    Options options;
    std::vector<Step> steps;
    try {
        options = parse_arguments(argc, argv);
        if (options.script) steps = read_script(tool_cli::args::read_input("--script", *options.script));
    } catch (const Misuse& m) {
        return tool_cli::args::report(TOOL, tool_cli::args::Refusal{m.line}, USAGE);
    } catch (const tool_cli::args::Refusal& r) {
        return tool_cli::args::report(TOOL, r);
    } catch (const Refused& r) {
        return tool_cli::args::report(TOOL, tool_cli::args::Refusal{r.why});
    }
    try {
        return run(options, steps);
    } catch (const Failed& f) {
        return said(f.why, EXIT_FAILED);
    } catch (const base::error::ProgramError& e) {
        return said(e.what(), EXIT_FAILED);
    } catch (const std::exception& e) {
        return said(e.what(), EXIT_FAILED);
    }
}
