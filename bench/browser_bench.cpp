// The preset browser rebuilds its lists from the store on every keystroke in its search
// field and after every action, caching nothing, so a rebuild must stay well under a
// frame. Over 34 factory and 5,000 user presets (20 folders of 250):
// - the preset list's data for a one-letter search (every preset lower-cased, matched and
//   labelled): at most 10 ms in memory, 25 ms on disk with a warm cache;
// - the places column with 200 folders: at most 2 ms.
// Counter per_preset: time per preset looked at.
//
// The panel itself, opened by the editor view over the test product with a folder of 40
// user presets shown:
// - the whole browser drawn at zoom 2: at most 8 ms;
// - a hover step from one preset row to the next, with the render of its two row strips:
//   at most 1 ms;
// - a drag step over the places column, with the render of the old and the new target
//   row and ghost: at most 1 ms.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "velloquine/browser.hpp"
#include "velloquine/editor.hpp"
#include "velloquine/editor/view.hpp"
#include "velloquine/presets.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_host_native/presets.hpp"
#include "velloquine_testing/product.hpp"

namespace {

namespace fs = std::filesystem;
using velloquine::browser::Place;
using velloquine::browser::Shared;
using velloquine_model::preset::FactoryPreset;

constexpr int FOLDERS = 20;
constexpr int PER_FOLDER = 250;
constexpr int USER_PRESETS = FOLDERS * PER_FOLDER;
constexpr int FACTORY_PRESETS = 34;
constexpr float LIST_H = 264.0f;

std::string folder_name(int f) { return "Folder " + std::to_string(f); }
// Names of mixed case, accents and length, so lower-casing and matching have work to do.
std::string preset_name(int f, int p) {
    static const char* const WORDS[] = {"Deep", "glass", "Warm", "\u00E4cho", "Soft", "bright", "Dust", "Pulse"};
    return std::string(WORDS[(p * 7 + f) % 8]) + " " + std::to_string((p * 7919) % 1000) + " " + std::to_string(p);
}

const std::string TEXT = "# velloquine preset\nformat = 1\nname = x\np0 = 0.5\n";

// The product's factory table: 34 rows in 9 categories.
const std::vector<FactoryPreset>& factory() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        out.reserve(FACTORY_PRESETS);
        for (int i = 0; i < FACTORY_PRESETS; ++i) out.push_back("Factory " + std::to_string(i));
        return out;
    }();
    static const char* const CATEGORIES[] = {"Bass", "Pad", "Lead", "Keys", "Pluck", "Brass", "FX", "Drone", "Init"};
    static const std::vector<FactoryPreset> rows = [] {
        std::vector<FactoryPreset> out;
        out.reserve(FACTORY_PRESETS);
        for (int i = 0; i < FACTORY_PRESETS; ++i) out.push_back({CATEGORIES[i % 9], names[i], TEXT});
        return out;
    }();
    return rows;
}

// The shared record as the browser holds it: a handle on the editor state's store.
std::unique_ptr<Shared> shared_over(std::unique_ptr<velloquine::presets::PresetStore> store) {
    velloquine::presets::SharedPresetStore cell(std::move(store));
    return std::make_unique<Shared>(std::make_unique<velloquine::presets::SharedStore>(cell), factory());
}

std::unique_ptr<velloquine::presets::PresetStore> memory_store(int folders, int per_folder) {
    auto store = std::make_unique<velloquine::presets::MemoryStore>();
    for (int f = 0; f < folders; ++f) {
        if (per_folder == 0 && !store->add_folder(folder_name(f))) std::abort();
        for (int p = 0; p < per_folder; ++p) {
            if (!store->write({folder_name(f), preset_name(f, p)}, TEXT)) std::abort();
        }
    }
    return store;
}

// The folder on disk, made once and removed at exit.
struct DiskFixture {
    fs::path root;
    DiskFixture() {
        std::string pattern = (fs::temp_directory_path() / "browser-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = fs::path(pattern) / "Presets";
        for (int f = 0; f < FOLDERS; ++f) {
            fs::create_directories(root / folder_name(f));
            for (int p = 0; p < PER_FOLDER; ++p) {
                std::ofstream(root / folder_name(f) / (preset_name(f, p) + ".preset")) << TEXT;
            }
        }
    }
    ~DiskFixture() { fs::remove_all(root.parent_path()); }
};

void search(benchmark::State& state, const Shared& shared) {
    const std::optional<std::string> current = preset_name(3, 100);
    const std::optional<Place> place = Place::user(folder_name(3));
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto list = velloquine::browser::preset_list(shared, "e", Place::factory("Bass"), current, place, LIST_H);
        rows = list.entries.size();
        benchmark::DoNotOptimize(list.labels.data());
    }
    if (rows == 0) state.SkipWithError("nothing matched");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["per_preset"] = benchmark::Counter(
        FACTORY_PRESETS + USER_PRESETS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SearchMemoryStore(benchmark::State& state) {
    const auto shared = shared_over(memory_store(FOLDERS, PER_FOLDER));
    search(state, *shared);
}
BENCHMARK(BM_SearchMemoryStore)->Unit(benchmark::kMillisecond);

void BM_SearchDirStore(benchmark::State& state) {
    static const DiskFixture fixture;
    const auto shared = shared_over(std::make_unique<velloquine_host_native::presets::DirStore>(fixture.root));
    search(state, *shared);
}
BENCHMARK(BM_SearchDirStore)->Unit(benchmark::kMillisecond);

void BM_PlaceRows200Folders(benchmark::State& state) {
    const auto shared = shared_over(memory_store(200, 0));
    for (auto _ : state) {
        const auto list = velloquine::browser::place_list(*shared, Place::user(folder_name(150)), LIST_H);
        benchmark::DoNotOptimize(list.labels.data());
    }
}
BENCHMARK(BM_PlaceRows200Folders)->Unit(benchmark::kMillisecond);

// ---- the panel ---------------------------------------------------------------------

namespace raw = velloquine_core::input::raw;
using velloquine_core::input::Position;

// The test product's editor view at a zoom with the browser open on "Folder 3" (40 user
// presets, the first current), beside two more folders.
struct View {
    explicit View(float scale) : view(product.state(), velloquine_testing::raster()) {
        auto& store = *product.state().preset_session->store.borrow_mut();
        for (int f = 2; f < 5; ++f) {
            for (int p = 0; p < 40; ++p) {
                if (!store->write({folder_name(f), preset_name(f, p)}, TEXT)) std::abort();
            }
        }
        product.state().current_name = preset_name(3, 0);
        product.state().current_place = Place::user(folder_name(3));
        view.set_scale(scale);
        const auto [w, h] = view.compositor().frame_size();
        frame.emplace(std::move(*velloquine_core::draw::Pixmap::make(w, h)));
        // The preset strip's middle opens the browser.
        in(raw::Move{{}, {523, 22}});
        in(raw::Press{{}, {523, 22}, {}});
        in(raw::Release{{}, {523, 22}, {}});
        view.tick(product.state(), now += 16.0);
        render();
        if (view.panel_count() != 1) std::abort();
    }
    void in(velloquine_core::input::RawKind kind) {
        now += 1.0;
        view.handle(product.state(), velloquine::panel::Input{std::move(kind), now});
    }
    std::size_t render() { return view.render(product.state(), frame->view()).size(); }
    velloquine::browser::PresetBrowser& browser() {
        return dynamic_cast<velloquine::browser::PresetBrowser&>(**view.panels().back().borrow_mut());
    }

    velloquine_testing::Product product;
    velloquine::editor::EditorView view;
    std::optional<velloquine_core::draw::Pixmap> frame;
    double now = 1000.0;
};

void BM_BrowserDrawZoom2(benchmark::State& state) {
    View rig(2.0f);
    const velloquine_core::geom::Rect r = rig.view.panels().back().borrow()->get()->rect();
    auto pixmap =
        velloquine_core::draw::Pixmap::make(static_cast<std::uint32_t>(r.w * 2), static_cast<std::uint32_t>(r.h * 2));
    const auto transform =
        velloquine_core::draw::Transform::scale(2.0f, 2.0f) * velloquine_core::draw::Transform::translate(-r.x, -r.y);
    for (auto _ : state) {
        (*rig.view.panels().back().borrow())->draw(pixmap->view(), transform);
        benchmark::DoNotOptimize(pixmap->bytes().data());
    }
}
BENCHMARK(BM_BrowserDrawZoom2)->Unit(benchmark::kMillisecond);

// Back and forth between two user preset rows: each step damages the two strips.
void BM_BrowserHoverStep(benchmark::State& state) {
    View rig(2.0f);
    const float rows[] = {200.0f, 218.0f};
    std::size_t i = 0;
    std::size_t drawn = 0;
    for (auto _ : state) {
        rig.in(raw::Move{{}, {600.0f, rows[i++ % 2]}});
        drawn += rig.render();
    }
    if (drawn == 0) state.SkipWithError("nothing was drawn");
}
BENCHMARK(BM_BrowserHoverStep)->Unit(benchmark::kMicrosecond);

// A user preset dragged up and down the places column, over two folders in turn.
void BM_BrowserDragStep(benchmark::State& state) {
    View rig(2.0f);
    rig.in(raw::Press{{}, {600.0f, 164.0f}, {}});
    rig.in(raw::Move{{}, {400.0f, 200.0f}});
    rig.render();
    if (!rig.browser().drag) state.SkipWithError("no drag");
    const float rows[] = {254.0f, 290.0f};
    std::size_t i = 0;
    for (auto _ : state) {
        rig.in(raw::Move{{}, {360.0f, rows[i++ % 2]}});
        rig.render();
    }
}
BENCHMARK(BM_BrowserDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace
