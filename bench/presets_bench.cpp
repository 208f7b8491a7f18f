// The preset browser lists the store again on every search keystroke, so a listing must
// stay well under a frame: 5,000 presets in 20 folders, the folder on disk read with a
// warm cache (targets: at most 15 ms on disk, 5 ms in memory). Counter per_preset: time
// per listed preset.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "velloquine/presets.hpp"
#include "velloquine_host_native/presets.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FOLDERS = 20;
constexpr int PER_FOLDER = 250;
constexpr int PRESETS = FOLDERS * PER_FOLDER;

std::string folder_name(int f) { return "Folder " + std::to_string(f); }
// Names of mixed case and length, so the sort has work to do.
std::string preset_name(int f, int p) {
    static const char* const WORDS[] = {"Deep", "glass", "Warm", "ächo", "Soft", "bright", "Dust", "Pulse"};
    return std::string(WORDS[(p * 7 + f) % 8]) + " " + std::to_string((p * 7919) % 1000) + " " + std::to_string(p);
}

const std::string TEXT = "# velloquine preset\nformat = 1\nname = x\np0 = 0.5\n";

// The folder on disk, made once and removed at exit.
struct DiskFixture {
    fs::path root;
    DiskFixture() {
        std::string pattern = (fs::temp_directory_path() / "presets-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = fs::path(pattern) / "Presets";
        for (int f = 0; f < FOLDERS; ++f) {
            fs::create_directories(root / folder_name(f));
            for (int p = 0; p < PER_FOLDER; ++p) {
                // Plain files: the listing is measured, not the atomic writes.
                std::ofstream(root / folder_name(f) / (preset_name(f, p) + ".preset")) << TEXT;
            }
        }
    }
    ~DiskFixture() { fs::remove_all(root.parent_path()); }
};

void count(benchmark::State& state) {
    state.counters["per_preset"] =
        benchmark::Counter(PRESETS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DirStoreTree(benchmark::State& state) {
    static const DiskFixture fixture;
    const velloquine_host_native::presets::DirStore store(fixture.root);
    if (store.tree().size() != FOLDERS + 1) state.SkipWithError("fixture not listed");
    for (auto _ : state) benchmark::DoNotOptimize(store.tree());
    count(state);
}
BENCHMARK(BM_DirStoreTree)->Unit(benchmark::kMillisecond);

void BM_MemoryStoreTree(benchmark::State& state) {
    velloquine::presets::MemoryStore store;
    for (int f = 0; f < FOLDERS; ++f) {
        for (int p = 0; p < PER_FOLDER; ++p) {
            if (!store.write({folder_name(f), preset_name(f, p)}, TEXT)) state.SkipWithError("write refused");
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(store.tree());
    count(state);
}
BENCHMARK(BM_MemoryStoreTree)->Unit(benchmark::kMillisecond);

}  // namespace
