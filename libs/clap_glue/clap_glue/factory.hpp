#pragma once
// A plug-in factory offering exactly one plug-in descriptor.
//
// create_plugin answers null, without a message, to a null host or id, to a host whose
// interface version is incompatible (major 0), and to any id that differs from the
// descriptor's by a single byte; otherwise it calls the creator given at construction.
// A creator that throws also gives null: nothing crosses into the host.

#include <cstdint>

#include "clap_glue/abi.hpp"

namespace clap_glue::factory {

// Makes a plug-in instance for the host, or answers null.
using Creator = const abi::Plugin* (*)(const abi::Host* host, const abi::PluginDescriptor* descriptor);

// Whether a host and a requested id may be given an instance of the descriptor.
bool accepts(const abi::PluginDescriptor& descriptor, const abi::Host* host, const char* plugin_id);

class SingleFactory {
public:
    SingleFactory(const abi::PluginDescriptor* descriptor, Creator creator);
    SingleFactory(const SingleFactory&) = delete;
    SingleFactory& operator=(const SingleFactory&) = delete;

    const abi::PluginFactory* factory() const { return &table_; }
    const abi::PluginDescriptor* descriptor() const { return descriptor_; }

private:
    static std::uint32_t plugin_count(const abi::PluginFactory* factory);
    static const abi::PluginDescriptor* plugin_descriptor(const abi::PluginFactory* factory, std::uint32_t index);
    static const abi::Plugin* create_plugin(const abi::PluginFactory* factory, const abi::Host* host,
                                            const char* plugin_id);
    static const SingleFactory* self(const abi::PluginFactory* factory);

    // First member: the callbacks find this object from the table's address.
    abi::PluginFactory table_;
    const abi::PluginDescriptor* descriptor_;
    Creator creator_;
};

}  // namespace clap_glue::factory
