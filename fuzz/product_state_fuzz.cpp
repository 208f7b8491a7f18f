// Feeds arbitrary bytes to the instrument's own "clap.state" load, as a host hands a saved
// state back: the full parameter table, the editor's UI pairs and the zoom. Whether the
// instance takes the blob or refuses it, the next block with a note playing must come out
// finite, and the instance must still save a state it can load again.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clap_glue/abi.hpp"
#include "lumintrope_host/event_list.hpp"
#include "lumintrope_host/host.hpp"
#include "lumintrope_plugin/entry.hpp"
#include "lumintrope_plugin/plugin.hpp"

namespace {

namespace abi = clap_glue::abi;

constexpr std::uint32_t FRAMES = 256;

void require(bool condition) {
    if (!condition) std::abort();
}

// Reads from the fuzzer's bytes, a few at a time, as a host's stream may.
struct BytesReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    abi::IStream stream{this, &read};
    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t want) {
        auto* self = static_cast<BytesReader*>(s->ctx);
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(want), self->size - self->pos, 1000});
        if (n > 0) std::memcpy(buffer, self->data + self->pos, n);
        self->pos += n;
        return static_cast<std::int64_t>(n);
    }
};

struct BytesWriter {
    std::vector<std::uint8_t> bytes;
    abi::OStream stream{this, &write};
    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        auto& bytes = static_cast<BytesWriter*>(s->ctx)->bytes;
        bytes.insert(bytes.end(), b, b + size);
        return static_cast<std::int64_t>(size);
    }
};

// One active instance for the whole run, as a host keeps one while the user loads songs.
struct Instance {
    lumintrope_host::host::Host host;
    const abi::Plugin* plugin = nullptr;
    const abi::PluginState* state = nullptr;
    std::array<float, FRAMES> left{}, right{};
    std::array<float*, 2> channels{left.data(), right.data()};
    abi::AudioBuffer out{channels.data(), nullptr, 2, 0, 0};

    Instance() {
        require(lumintrope_plugin::entry::init(""));
        const auto* factory =
            static_cast<const abi::PluginFactory*>(lumintrope_plugin::entry::get_factory(abi::PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, host.raw(), lumintrope_plugin::plugin::LumintropePlugin::PLUGIN_ID);
        require(plugin != nullptr && plugin->init(plugin));
        state = static_cast<const abi::PluginState*>(plugin->get_extension(plugin, abi::EXT_STATE));
        require(state != nullptr);
        require(plugin->activate(plugin, 48000.0, 1, FRAMES));
        require(plugin->start_processing(plugin));
    }

    // One block with a note struck at its start; every sample must be finite.
    void play() {
        lumintrope_host::event_list::EventList events;
        events.note_on(0, 60, 1.0).note_off(FRAMES - 1, 60);
        abi::Process process{};
        process.frames_count = FRAMES;
        process.audio_outputs = &out;
        process.audio_outputs_count = 1;
        process.in_events = events.raw();
        require(plugin->process(plugin, &process) == abi::PROCESS_CONTINUE);
        for (std::uint32_t i = 0; i < FRAMES; ++i) require(std::isfinite(left[i]) && std::isfinite(right[i]));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Instance instance;
    BytesReader in;
    in.data = data;
    in.size = size;
    (void)instance.state->load(instance.plugin, &in.stream);
    instance.plugin->on_main_thread(instance.plugin);
    instance.play();

    // Whatever was taken is saved again and loads again.
    BytesWriter saved;
    require(instance.state->save(instance.plugin, &saved.stream));
    BytesReader again;
    again.data = saved.bytes.data();
    again.size = saved.bytes.size();
    require(instance.state->load(instance.plugin, &again.stream));
    instance.play();
    return 0;
}
