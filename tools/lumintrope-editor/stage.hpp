#pragma once
// What the editor view runs over: an editor state and the engine end of its bridge, run
// by hand a block per tick. Either the framework's test product (a tone the script sets)
// or the instrument itself, its real engine behind the shell's Link, with its factory
// presets and a user store in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velloquine/editor.hpp"
#include "velloquine_bridge/event.hpp"
#include "velloquine_testing/product.hpp"

namespace lumintrope_editor::stage {

class Stage {
public:
    virtual ~Stage() = default;

    // The state between uses by others: a borrow of it is a programming error while a
    // window holds it.
    virtual velloquine::editor::EditorState& state() = 0;
    // The state as a window shares it.
    virtual velloquine::editor::SharedState shared_state() = 0;
    // One audio block of `samples` samples, the telemetry written for the editor.
    virtual void run_engine(std::size_t samples) = 0;
    // Hands on what the editor sent since, outside a block (as a host's flush does).
    virtual void drain() = 0;
    // The host sets a parameter.
    virtual void host(std::uint32_t index, float value) = 0;
    // What the script may ask of this engine: a tone, or notes.
    virtual bool plays_tones() const = 0;
    virtual void tone(float hz, float db) = 0;
    virtual void silence() = 0;
    // A note on (velocity 0 to 1) or off, played at the start of the next block.
    virtual void note(std::uint8_t key, std::optional<float> velocity) = 0;
    // Text fields hand their editing to the stand-in native prompt from now on.
    virtual void use_native_prompt() = 0;

    // What was handed on, oldest first; the caller clears it.
    virtual std::vector<velloquine_bridge::event::EngineEvent>& sent() = 0;
    // What the stand-in clipboard holds.
    virtual std::optional<std::string>& clipboard() = 0;
    virtual velloquine_testing::PromptLog& prompts() = 0;
};

// The framework's test product.
std::unique_ptr<Stage> test_product();
// The instrument at 48 kHz, stereo. Programming errors aside, it fails only when the
// engine cannot be made; the text says why.
std::unique_ptr<Stage> instrument();

}  // namespace lumintrope_editor::stage
