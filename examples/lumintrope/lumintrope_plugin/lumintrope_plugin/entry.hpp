#pragma once
// The library's three entry functions over one process-wide holder (its lock, faulted
// flag, reference count and built part: the descriptor and the factory). The exported
// `clap_entry` record of Lumintrope.clap points at these.

#include "clap_glue/abi.hpp"
#include "clap_glue/entry.hpp"

namespace lumintrope_plugin::entry {

bool init(const char* plugin_path);
void deinit();
const void* get_factory(const char* factory_id);

// The holder as it is now (for tests).
clap_glue::entry::HolderState state();

// The descriptor the built part holds.
clap_glue::abi::PluginDescriptor make_descriptor();

}  // namespace lumintrope_plugin::entry
