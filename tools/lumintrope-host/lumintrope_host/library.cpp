/*
 * Loads a shared object, checks its exported CLAP entry and ties the entry's init and deinit to
 * the life of one object. The order is open, init, then plugin_factory; the destructor undoes the
 * steps in reverse. Whatever came out of the library, such as factories and instances, must be
 * gone before that.
 */
#include "lumintrope_host/library.hpp"

#include <dlfcn.h>

#include <utility>

namespace lumintrope_host::library {

using base::result::failure;
namespace abi = clap_glue::abi;

base::result::Result<std::unique_ptr<PluginLibrary>> PluginLibrary::open(const std::string& path) {
    // A name without a slash would be searched for on the library path, not taken as a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes missing symbols fail here, where they can be reported, and not at a later
    // call. RTLD_LOCAL keeps the plug-in's symbols from serving other libraries.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return failure(path + " is not a loadable library: " + (why != nullptr ? why : "unknown reason"));
    }
    const auto* entry = static_cast<const abi::PluginEntry*>(dlsym(handle, abi::ENTRY_SYMBOL));
    if (entry == nullptr) {
        // No PluginLibrary owns the handle yet, so each failure from here on closes it by hand.
        dlclose(handle);
        return failure(path + " is not a CLAP plug-in: it exports no clap_entry");
    }
    if (!abi::version_is_compatible(entry->clap_version) || entry->init == nullptr || entry->deinit == nullptr ||
        entry->get_factory == nullptr) {
        dlclose(handle);
        return failure(path + " is not a usable CLAP plug-in: its entry is incompatible or incomplete");
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, handle, entry));
}

PluginLibrary::PluginLibrary(std::string path, void* handle, const abi::PluginEntry* entry)
    : path_(std::move(path)), handle_(handle), entry_(entry) {}

PluginLibrary::~PluginLibrary() {
    // deinit is owed only after a successful init, and it has to run while its code is still
    // mapped.
    if (initialised_) entry_->deinit();
    dlclose(handle_);
}

// Repeated calls succeed without calling the entry again. A refused init leaves the flag unset, so
// a later call tries once more.
base::result::Status PluginLibrary::init() {
    if (initialised_) return base::result::ok();
    if (!entry_->init(path_.c_str())) return failure("the plug-in's entry refused init");
    initialised_ = true;
    return base::result::ok();
}

const abi::PluginFactory* PluginLibrary::plugin_factory() const {
    return static_cast<const abi::PluginFactory*>(entry_->get_factory(abi::PLUGIN_FACTORY_ID));
}

}  // namespace lumintrope_host::library
