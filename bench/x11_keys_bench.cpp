// A key through xkbcommon as the X11 editor window translates it: the keysym at the
// keymap's state, the key's name and its modifiers.
#include <benchmark/benchmark.h>
#include <xkbcommon/xkbcommon.h>

#include "velloquine_host_native/x11/keys.hpp"

namespace {

void BM_KeyTranslation(benchmark::State& state) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        state.SkipWithError("no us keymap");
        xkb_context_unref(context);
        return;
    }
    xkb_state* keys = xkb_state_new(keymap);
    // The letter a, and Enter, which is found by name.
    const xkb_keycode_t codes[] = {38, 36};
    std::size_t i = 0;
    for (auto _ : state) {
        auto key = velloquine_host_native::x11::keys::key_event(keys, codes[i++ & 1], true, 0);
        benchmark::DoNotOptimize(key);
    }
    xkb_state_unref(keys);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}
BENCHMARK(BM_KeyTranslation);

}  // namespace
