/*
 * Offers one plug-in through a C table of three callbacks. The host holds only the table's
 * address, and the static callbacks that need object data turn it back into the SingleFactory with
 * self. Creation passes through accepts before the creator runs.
 */
#include "clap_glue/factory.hpp"

#include <cstring>
#include <type_traits>

namespace clap_glue::factory {

// Standard layout guarantees that the first member shares the object's address, which the cast in
// self needs; adding a virtual function would stop the build here.
static_assert(std::is_standard_layout_v<SingleFactory>);

bool accepts(const abi::PluginDescriptor& descriptor, const abi::Host* host, const char* plugin_id) {
    if (host == nullptr || plugin_id == nullptr || descriptor.id == nullptr) return false;
    if (!abi::version_is_compatible(host->clap_version)) return false;
    return std::strcmp(plugin_id, descriptor.id) == 0;
}

// The descriptor is kept by pointer, so it must be non-null and outlive the factory.
SingleFactory::SingleFactory(const abi::PluginDescriptor* descriptor, Creator creator)
    : table_{&plugin_count, &plugin_descriptor, &create_plugin}, descriptor_(descriptor), creator_(creator) {}

const SingleFactory* SingleFactory::self(const abi::PluginFactory* factory) {
    return reinterpret_cast<const SingleFactory*>(factory);
}

std::uint32_t SingleFactory::plugin_count(const abi::PluginFactory* factory) { return factory == nullptr ? 0 : 1; }

const abi::PluginDescriptor* SingleFactory::plugin_descriptor(const abi::PluginFactory* factory, std::uint32_t index) {
    if (factory == nullptr || index != 0) return nullptr;
    return self(factory)->descriptor_;
}

const abi::Plugin* SingleFactory::create_plugin(const abi::PluginFactory* factory, const abi::Host* host,
                                                const char* plugin_id) {
    if (factory == nullptr) return nullptr;
    const SingleFactory* f = self(factory);
    if (!accepts(*f->descriptor_, host, plugin_id) || f->creator_ == nullptr) return nullptr;
    try {
        return f->creator_(host, f->descriptor_);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace clap_glue::factory
