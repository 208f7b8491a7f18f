// Draws every widget look in several states through the real widget code, one PNG per
// zoom, so a person can judge them: a row per look and per test skin, a column per state,
// each cell labelled in the pixel font with the control's logical rectangle outlined. The
// skins are the toolkit's test fixtures: solid frames marked with their numbers.
//
//   velloquine-gallery --out DIR      writes DIR/gallery-0.75x.png, -1x, -1.5x, -2x
//
// A refused invocation gives one line naming what was wrong, then the usage, and exit
// status 2; an output path where something other than a folder stands gives one line and
// exit status 2; a gallery that cannot be drawn or written, one line and exit status 1.
// Either way nothing is left behind: a folder the run made goes again.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/numeric.hpp"
#include "base/out_file.hpp"
#include "base/quote.hpp"
#include "base/shared_cell.hpp"
#include "tool_cli/args.hpp"
#include "tool_cli/out_dir.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core/text.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_core_testing/fixtures.hpp"

namespace {

namespace args = tool_cli::args;

using namespace velloquine_core;
using draw::Colour;
using draw::Transform;
using geom::Rect;
using widget::ControlState;
using widget::Widget;

constexpr const char* TOOL = "velloquine-gallery";
constexpr int EXIT_FAILED = 1;
constexpr const char* USAGE =
    "usage: velloquine-gallery --out DIR\n"
    "  --out DIR   the folder to write gallery-0.75x.png, -1x, -1.5x and -2x.png into,\n"
    "              made when missing\n"
    "  --help      print this text\n"
    "Each PNG shows every widget look in several states at one zoom: a row per look and\n"
    "per test skin, a column per state, each cell labelled with its control's rectangle.\n";

// Logical width of a grid cell (its height follows the row's control); the control sits at an odd offset inside it, so
// that at zoom 1.5 it starts on half a device pixel (the sprite looks must still land sharp).
constexpr float CELL_W = 120.0f;
constexpr float CELL_GAP = 12.0f;  // below the control
constexpr float CONTROL_X = 7.0f;
constexpr float CONTROL_Y = 15.0f;

const Colour BACKGROUND = Colour::rgba8(30, 30, 34, 255);
const Colour OUTLINE = Colour::rgba8(90, 110, 150, 255);
const Colour LABEL = Colour::rgba8(200, 200, 200, 255);

struct Cell {
    Cell(std::string label, ControlState state, std::function<std::unique_ptr<Widget>()> make = nullptr)
        : label(std::move(label)), state(state), make(std::move(make)) {}
    std::string label;
    ControlState state;
    std::function<std::unique_ptr<Widget>()> make;  // a widget of its own, when the row's will not do
};

struct Row {
    float w;
    float h;
    std::function<std::unique_ptr<Widget>()> make;  // one widget for the row, as the compositor keeps one per control
    std::vector<Cell> cells;
};

ControlState value(float v) {
    ControlState s;
    s.value = v;
    return s;
}

ControlState with(ControlState s, std::string_view flags) {
    for (char f : flags) {
        if (f == 'h') s.hovered = true;
        if (f == 'p') s.pressed = true;
        if (f == 's') s.selected = true;
        if (f == 'd') s.dimmed = true;
    }
    return s;
}

ControlState steps(ControlState s, std::uint16_t n) {
    s.steps = n;
    return s;
}

std::function<std::unique_ptr<Widget>()> look(layout::KindCode code) {
    return [code] { return widget::default_widget(layout::ControlKind::of(code)); };
}

std::function<std::unique_ptr<Widget>()> meter(meter_scope::MeterReading reading) {
    return [reading] {
        return std::make_unique<meter_scope::Meter>(base::shared_cell::SharedCell<meter_scope::MeterReading>(reading),
                                                    meter_scope::MeterStyle{});
    };
}

std::function<std::unique_ptr<Widget>()> scope(std::vector<float> samples, bool zero_line) {
    return [samples, zero_line] {
        meter_scope::ScopeStyle style;
        if (zero_line) style.zero_line = meter_scope::ZeroLine{Colour::rgba8(120, 120, 130, 255), 1.0f};
        return std::make_unique<meter_scope::Scope>(style, meter_scope::Samples(samples));
    };
}

std::vector<float> sine(std::size_t n, float cycles) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] =
            0.8f * std::sin(2.0f * std::numbers::pi_v<float> * cycles * static_cast<float>(i) / static_cast<float>(n));
    }
    return out;
}

std::vector<Row> vector_rows() {
    using layout::KindCode;
    using meter_scope::NO_LEVEL;
    std::vector<Row> rows;
    const ControlState bipolar = [] {
        ControlState s;
        s.arc_origin = 0.5f;
        return s;
    }();
    auto bip = [&](float v) {
        ControlState s = bipolar;
        s.value = v;
        return s;
    };
    rows.push_back({52,
                    52,
                    look(KindCode::Knob),
                    {{"knob 0", value(0)},
                     {"knob 0.25", value(0.25f)},
                     {"knob 0.5", value(0.5f)},
                     {"knob 1", value(1)},
                     {"bip 0.25", bip(0.25f)},
                     {"bip 0.5", bip(0.5f)},
                     {"bip 0.9", bip(0.9f)},
                     {"knob 0.25 hov", with(value(0.25f), "h")},
                     {"knob 0.7 prs", with(value(0.7f), "p")}}});
    rows.push_back({18,
                    62,
                    look(KindCode::Fader),
                    {{"fader 0", value(0)},
                     {"fader 0.5", value(0.5f)},
                     {"fader 1", value(1)},
                     {"fader 0.3 hov", with(value(0.3f), "h")},
                     {"fader 0.7 prs", with(value(0.7f), "p")}}});
    rows.push_back({30,
                    80,
                    look(KindCode::Selector),
                    {{"sel st0 0", steps(value(0), 0)},
                     {"sel st2 1", steps(value(1), 2)},
                     {"sel st5 0.5", steps(value(0.5f), 5)},
                     {"sel st5 0.75 hov", with(steps(value(0.75f), 5), "h")},
                     {"sel st5 1 prs", with(steps(value(1), 5), "p")}}});
    rows.push_back({40,
                    40,
                    look(KindCode::Toggle),
                    {{"bat st2 0", steps(value(0), 2)},
                     {"bat st2 1", steps(value(1), 2)},
                     {"bat st2 1 prs", with(steps(value(1), 2), "p")},
                     {"bat st3 0", steps(value(0), 3)},
                     {"bat st3 0.5", steps(value(0.5f), 3)},
                     {"bat st3 1", steps(value(1), 3)}}});
    rows.push_back({40,
                    24,
                    look(KindCode::Button),
                    {{"lamp off", value(0)},
                     {"lamp hov", with(value(0), "h")},
                     {"lamp prs", with(value(0), "p")},
                     {"lamp on", value(1)}}});
    rows.push_back({100, 22, look(KindCode::Dropdown), {{"field", value(0)}, {"field hov", with(value(0), "h")}}});
    rows.push_back({60,
                    30,
                    look(KindCode::Action),
                    {{"push idle", value(0)}, {"push hov", with(value(0), "h")}, {"push prs", with(value(0), "p")}}});
    rows.push_back({90,
                    24,
                    look(KindCode::Tab),
                    {{"tab off", value(0)},
                     {"tab on", value(1)},
                     {"tab sel off", with(value(0), "s")},
                     {"tab sel on", with(value(1), "s")}}});
    rows.push_back({21,
                    80,
                    nullptr,
                    {{"meter none", {}, meter({})},
                     {"meter mono -12 h-2", {}, meter({1, {-12.0f, NO_LEVEL}, {-2.0f, NO_LEVEL}})},
                     {"meter stereo", {}, meter({2, {-30.0f, -3.0f}, {-20.0f, 1.5f}})},
                     {"meter -12 h-2 -40 h-30", {}, meter({2, {-12.0f, -40.0f}, {-2.0f, -30.0f}})}}});
    // 27 segments of 4 units and 26 gaps of 1: every segment on whole pixels at zoom 1.
    rows.push_back({21,
                    27 * 4 + 26,
                    nullptr,
                    {{"meter 134 none", {}, meter({})},
                     {"meter 134 mono -12 h-2", {}, meter({1, {-12.0f, NO_LEVEL}, {-2.0f, NO_LEVEL}})},
                     {"meter 134 stereo", {}, meter({2, {-6.0f, 3.0f}, {-1.0f, 5.5f}})}}});
    rows.push_back({100,
                    60,
                    nullptr,
                    {{"scope sine", {}, scope(sine(1024, 3.0f), false)},
                     {"scope empty", {}, scope({}, false)},
                     {"scope one", {}, scope({0.5f}, true)},
                     {"scope zero line", {}, scope(sine(1024, 1.5f), true)}}});
    return rows;
}

// Rows of the fixture skins, each through widget_for over one shared skin cache.
std::vector<Row> sprite_rows(raster::SkinCache& skins) {
    using layout::KindCode;
    std::vector<Row> rows;
    auto sprite = [&skins](const raster::SkinSpec& skin, KindCode kind) {
        return [&skins, &skin, kind] {
            const auto& size = skin.frames.back().size;
            const layout::ControlSpec control{{0, 0, size[0], size[1]},      skin.name, &skin,
                                              layout::ControlKind::of(kind), 0,         std::nullopt};
            return widget::widget_for(control, skins);
        };
    };
    for (const std::uint32_t points : {24u, 32u, 52u}) {
        const raster::SkinSpec& skin = velloquine_core_testing::knob(points);
        const std::string n = "sk" + std::to_string(points);
        rows.push_back({static_cast<float>(points),
                        static_cast<float>(points),
                        sprite(skin, KindCode::Knob),
                        {{n + " 0 -135", value(0)},
                         {n + " 0.25", value(0.25f)},
                         {n + " 0.5 0", value(0.5f)},
                         {n + " 1 +135", value(1)}}});
    }
    rows.push_back({40,
                    40,
                    sprite(velloquine_core_testing::knob_five_frames(), KindCode::Knob),
                    {{"knob5 0 k4", value(0)},
                     {"knob5 0.5 k1", value(0.5f)},
                     {"knob5 0.75", value(0.75f)},
                     {"knob5 1 k3", value(1)}}});
    rows.push_back({40,
                    40,
                    sprite(velloquine_core_testing::filmstrip(), KindCode::Knob),
                    {{"film 0", value(0)}, {"film 0.5 f32", value(0.5f)}, {"film 1", value(1)}}});
    for (std::size_t frames = 1; frames <= 4; ++frames) {
        const std::string n = "fader" + std::to_string(frames);
        Row row{18,
                62,
                sprite(velloquine_core_testing::fader(frames), KindCode::Fader),
                {{n + " 0", value(0)}, {n + " 0.5", value(0.5f)}, {n + " 1", value(1)}}};
        if (frames == 4) row.cells.push_back({n + " 0.5 dim", with(value(0.5f), "d")});
        rows.push_back(row);
    }
    rows.push_back({18,
                    62,
                    sprite(velloquine_core_testing::fader(1), KindCode::Selector),
                    {{"sel1 st5 0", steps(value(0), 5)},
                     {"sel1 st5 0.5", steps(value(0.5f), 5)},
                     {"sel1 st2 1", steps(value(1), 2)}}});
    rows.push_back({30,
                    18,
                    sprite(velloquine_core_testing::switch_skin(2), KindCode::Toggle),
                    {{"sw2 0", value(0)}, {"sw2 0.5", value(0.5f)}, {"sw2 1", value(1)}}});
    rows.push_back(
        {30,
         18,
         sprite(velloquine_core_testing::switch_skin(5), KindCode::Toggle),
         {{"sw5 0", value(0)}, {"sw5 0.25", value(0.25f)}, {"sw5 0.6 f2", value(0.6f)}, {"sw5 1", value(1)}}});
    rows.push_back({64,
                    22,
                    sprite(velloquine_core_testing::tab(), KindCode::Tab),
                    {{"tab4 off", value(0)},
                     {"tab4 on", value(1)},
                     {"tab4 sel off", with(value(0), "s")},
                     {"tab4 sel on", with(value(1), "s")}}});
    return rows;
}

void outline(draw::PixmapView view, const Rect& r, const Transform& t, float s) {
    // One device pixel wide, just outside the rectangle: whatever the control paints over
    // its own edge shows, and anything past it stands out against the line.
    draw::Path path;
    const float o = 0.5f / s;
    path.move_to(r.x - o, r.y - o);
    path.line_to(r.x + r.w + o, r.y - o);
    path.line_to(r.x + r.w + o, r.y + r.h + o);
    path.line_to(r.x - o, r.y + r.h + o);
    path.close();
    draw::Stroke stroke;
    stroke.width = 1.0f / s;
    draw::stroke_path(view, path, stroke, draw::Paint::solid(OUTLINE), t);
}

// Whole logical units, multiples of 4, so every row starts on a whole device pixel at
// each zoom.
float row_height(const Row& row) { return 4.0f * std::ceil((CONTROL_Y + row.h + CELL_GAP) / 4.0f); }

// The gallery at one zoom, as PNG bytes.
base::result::Result<std::vector<std::uint8_t>> render(const std::vector<Row>& rows, float zoom) {
    std::size_t columns = 1;
    for (const Row& row : rows) columns = std::max(columns, row.cells.size());
    const auto width = base::numeric::to_u32(std::ceil(CELL_W * static_cast<float>(columns) * zoom));
    float total = 0.0f;
    for (const Row& row : rows) total += row_height(row);
    const auto height = base::numeric::to_u32(std::ceil(total * zoom));
    auto pixmap = draw::Pixmap::make(width, height);
    if (!pixmap) {
        return base::result::failure("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                     " pixels is too large");
    }
    pixmap->fill(BACKGROUND);
    const Transform t = Transform::scale(zoom, zoom);
    // Label dots a whole number of device pixels wide, so the letters stay crisp.
    const float dot = std::max(1.0f, base::numeric::round(zoom)) / zoom;

    float cy = 0.0f;
    for (const Row& row : rows) {
        std::unique_ptr<Widget> shared = row.make ? row.make() : nullptr;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell& cell = row.cells[c];
            const float cx = CELL_W * static_cast<float>(c);
            text::draw(pixmap->view(), cell.label, LABEL, t, cx + 3.0f, cy + 3.0f, dot);
            const Rect rect{cx + CONTROL_X, cy + CONTROL_Y, row.w, row.h};
            outline(pixmap->view(), rect, t, zoom);
            std::unique_ptr<Widget> own = cell.make ? cell.make() : nullptr;
            Widget& widget = own ? *own : *shared;
            widget.draw(pixmap->view(), rect, t, cell.state);
        }
        cy += row_height(row);
    }
    return draw::encode_png(*pixmap);
}

// The output folder, or a refusal of the invocation.
std::filesystem::path parse(int argc, char** argv) {
    std::optional<std::filesystem::path> out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--out") {
            if (i + 1 >= argc) args::refuse(arg, "missing value");
            if (out) args::refuse(arg, "given twice");
            out = argv[++i];
        } else if (arg.starts_with('-')) {
            args::refuse(base::quote::quoted(arg), "unknown option");
        } else {
            args::refuse(base::quote::quoted(arg), "unexpected argument");
        }
    }
    if (!out) args::refuse("--out", "no output folder given");
    return *out;
}

// Every picture is drawn and written before any is printed, so that what is printed is
// what is there.
int run(const std::filesystem::path& out) {
    // One skin cache for every zoom, as an editor keeps it across zoom changes.
    raster::SkinCache skins;
    std::vector<Row> rows = vector_rows();
    for (Row& row : sprite_rows(skins)) rows.push_back(std::move(row));
    const struct {
        float zoom;
        const char* name;
    } zooms[] = {
        {0.75f, "gallery-0.75x.png"}, {1.0f, "gallery-1x.png"}, {1.5f, "gallery-1.5x.png"}, {2.0f, "gallery-2x.png"}};

    auto dir = tool_cli::out_dir::OutDir::make(out);
    if (!dir) {
        std::fprintf(stderr, "%s: %s\n", TOOL, dir.message().c_str());
        return EXIT_FAILED;
    }
    try {
        for (const auto& z : zooms) {
            const std::string file = (out / z.name).string();
            auto png = render(rows, z.zoom);
            if (!png) {
                std::fprintf(stderr, "%s: %s: %s\n", TOOL, file.c_str(), png.message().c_str());
                dir.value().discard();
                return EXIT_FAILED;
            }
            if (auto written = base::out_file::write_whole(file, png.value()); !written) {
                std::fprintf(stderr, "%s: %s\n", TOOL, written.message().c_str());
                dir.value().discard();
                return EXIT_FAILED;
            }
        }
    } catch (...) {
        dir.value().discard();
        throw;
    }
    for (const auto& z : zooms) std::printf("%s\n", (out / z.name).string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
    }
    std::filesystem::path out;
    try {
        out = parse(argc, argv);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r, USAGE);
    }
    try {
        tool_cli::out_dir::check("--out", out);
    } catch (const args::Refusal& r) {
        return args::report(TOOL, r);
    }
    try {
        return run(out);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", TOOL);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", TOOL, e.what());
    }
    return EXIT_FAILED;
}
