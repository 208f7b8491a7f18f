// Loads and unloads a plug-in library again and again in this one process, as a host
// that rescans its plug-ins does: open, entry init, the factory's first plug-in made,
// initialised and destroyed, entry deinit, close.
//
//   lumintrope-reload PLUGIN.clap CYCLES WARMUP
//
// Prints "rss WARM END": the resident memory in bytes after WARMUP cycles and after the
// last; then "mapped yes" or "mapped no": whether the library is still in the process
// after its last close. Exit status 1 when a cycle fails, 2 for bad arguments.

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "clap_glue/abi.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_host/library.hpp"

namespace {

namespace abi = clap_glue::abi;

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

bool count_of(std::string_view text, long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// One load and unload; the message says what failed.
std::string cycle(const std::string& path, lumintrope_host::host::Host& host) {
    auto lib = lumintrope_host::library::PluginLibrary::open(path);
    if (!lib) return lib.message();
    if (const auto started = lib.value()->init(); !started) return started.message();
    const abi::PluginFactory* factory = lib.value()->plugin_factory();
    if (factory == nullptr || factory->get_plugin_count(factory) == 0) return "no plug-in factory";
    const abi::PluginDescriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    if (descriptor == nullptr) return "no descriptor";
    const abi::Plugin* plugin = factory->create_plugin(factory, host.raw(), descriptor->id);
    if (plugin == nullptr) return "no instance";
    const bool initialised = plugin->init(plugin);
    plugin->destroy(plugin);
    return initialised ? "" : "the instance refused init";
}

}  // namespace

int main(int argc, char** argv) {
    long cycles = 0;
    long warmup = 0;
    if (argc != 4 || !count_of(argv[2], cycles) || !count_of(argv[3], warmup) || warmup >= cycles) {
        std::cerr << "usage: lumintrope-reload PLUGIN.clap CYCLES WARMUP (WARMUP below CYCLES)\n";
        return 2;
    }
    const std::string path = argv[1];
    lumintrope_host::host::Host host;
    long warm = 0;
    for (long i = 0; i < cycles; ++i) {
        if (i == warmup) warm = resident_bytes();
        if (const std::string failed = cycle(path, host); !failed.empty()) {
            std::cerr << "cycle " << i << ": " << failed << "\n";
            return 1;
        }
    }
    const long end = resident_bytes();
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) ::dlclose(still);
    std::cout << "rss " << warm << ' ' << end << "\nmapped " << (still != nullptr ? "yes" : "no") << '\n';
    return 0;
}
