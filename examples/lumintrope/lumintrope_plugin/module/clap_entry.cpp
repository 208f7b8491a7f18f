// The one symbol Lumintrope.clap exports.
#include "clap_glue/abi.hpp"
#include "lumintrope_plugin/entry.hpp"

extern "C" {
// A namespace-scope const has internal linkage by default, so without this extern declaration the
// definition below would not be exported.
__attribute__((visibility("default"))) extern const clap_glue::abi::PluginEntry clap_entry;
const clap_glue::abi::PluginEntry clap_entry{
    clap_glue::abi::VERSION,
    &lumintrope_plugin::entry::init,
    &lumintrope_plugin::entry::deinit,
    &lumintrope_plugin::entry::get_factory,
};
}
