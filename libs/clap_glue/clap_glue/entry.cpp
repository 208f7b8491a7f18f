/*
 * Recognises the one factory id the library answers to; a null id gives false before strcmp could
 * read it.
 */
#include "clap_glue/entry.hpp"

#include <cstring>

namespace clap_glue::entry {

bool is_plugin_factory_id(const char* factory_id) {
    return factory_id != nullptr && std::strcmp(factory_id, abi::PLUGIN_FACTORY_ID) == 0;
}

}  // namespace clap_glue::entry
