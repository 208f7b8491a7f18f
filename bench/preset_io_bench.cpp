// The editor asks the preset service for events on every tick; with a file dialog open that
// is one poll of the dialog, which must stay far below a frame.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "velloquine_host_native/file_chooser/program.hpp"
#include "velloquine_host_native/preset_io.hpp"

namespace {

namespace fs = std::filesystem;
namespace program = velloquine_host_native::file_chooser::program;

// take_event while a helper program's dialog waits for the user: a non-blocking read of
// its pipe and a non-blocking reap.
void BM_TakeEventWithDialogPending(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "preset-io-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dialog = fs::path(pattern) / "dialog";
    std::ofstream(dialog) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(dialog.c_str(), 0755);
    std::vector<std::unique_ptr<velloquine_host_native::file_chooser::FileChooser>> choosers;
    choosers.push_back(std::make_unique<program::Program>(program::Kind::Zenity, dialog.string()));
    {
        velloquine_host_native::preset_io::NativePresetIo io(std::move(choosers), 0);
        io.import_file();
        if (!io.pending()) state.SkipWithError("the dialog did not start");
        for (auto _ : state) benchmark::DoNotOptimize(io.take_event());
    }
    std::error_code ec;
    fs::remove_all(pattern, ec);
}
BENCHMARK(BM_TakeEventWithDialogPending);

}  // namespace
