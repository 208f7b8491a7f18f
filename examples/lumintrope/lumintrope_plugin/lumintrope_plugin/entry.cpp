/*
 * Builds the plugin's CLAP descriptor and factory and hands them out through one holder. The entry
 * functions forward to `holder()`, whose `Built` pairs the descriptor with a factory that is given
 * `create_instance`; that function in turn wraps `LumintropePlugin` in the CLAP shell. The names,
 * version and features come from `LumintropePlugin`.
 */
#include "lumintrope_plugin/entry.hpp"

#include "clap_glue/factory.hpp"
#include "clap_glue/instance.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "velloquine_clap/clap.hpp"

namespace lumintrope_plugin::entry {

namespace abi = clap_glue::abi;
using plugin::LumintropePlugin;

namespace {

const abi::Plugin* create_instance(const abi::Host* host, const abi::PluginDescriptor* descriptor) {
    return clap_glue::instance::Instance<velloquine_clap::clap::Clap<LumintropePlugin>>::create(host, descriptor);
}

struct Built {
    // Declared before `single`, which takes its address: members are initialised in this order,
    // and a copied `Built` could be left pointing at the source's descriptor.
    abi::PluginDescriptor descriptor = make_descriptor();
    clap_glue::factory::SingleFactory single{&descriptor, &create_instance};

    Built() = default;
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    const abi::PluginFactory* factory() const { return single.factory(); }
};

// Created on first use, so the lock exists before any entry call needs it.
clap_glue::entry::EntryHolder<Built>& holder() {
    static clap_glue::entry::EntryHolder<Built> h;
    return h;
}

}  // namespace

abi::PluginDescriptor make_descriptor() {
    return abi::PluginDescriptor{
        abi::VERSION,
        LumintropePlugin::PLUGIN_ID,
        LumintropePlugin::NAME,
        LumintropePlugin::VENDOR,
        "",
        "",
        "",
        LumintropePlugin::VERSION,
        "",
        LumintropePlugin::FEATURES,
    };
}

bool init(const char*) { return holder().init(); }
void deinit() { holder().deinit(); }
const void* get_factory(const char* factory_id) { return holder().get_factory(factory_id); }
clap_glue::entry::HolderState state() { return holder().state(); }

}  // namespace lumintrope_plugin::entry
