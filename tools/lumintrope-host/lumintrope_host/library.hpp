#pragma once
// A CLAP plug-in library opened by path: the shared object and its exported entry.

#include <memory>
#include <string>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"

namespace lumintrope_host::library {

class PluginLibrary {
public:
    // Opens the library and finds a compatible entry; does not call the entry's init.
    // The error says why the file is not a usable CLAP plug-in.
    static base::result::Result<std::unique_ptr<PluginLibrary>> open(const std::string& path);

    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    const clap_glue::abi::PluginEntry& entry() const { return *entry_; }

    // init once (kept until destruction, then deinit), and the plug-in factory.
    base::result::Status init();
    const clap_glue::abi::PluginFactory* plugin_factory() const;

private:
    PluginLibrary(std::string path, void* handle, const clap_glue::abi::PluginEntry* entry);

    std::string path_;
    void* handle_;
    const clap_glue::abi::PluginEntry* entry_;
    bool initialised_ = false;
};

}  // namespace lumintrope_host::library
