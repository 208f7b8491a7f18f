/*
 * Provides the two stages a script can run on, both behind the Stage interface. One forwards to
 * the test product, which takes tones; the other joins the real engine to the editor through a
 * Link, as a plugin would, and takes notes. In the latter, editor changes wait in the link until
 * hand_on() passes them to the engine and records them in `sent_`, which happens at the start of a
 * block or on drain(). Host changes travel the other way, through host(). Clipboard and prompts
 * are fakes whose contents the tool shares.
 */
#include "stage.hpp"

#include <array>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "clap_glue/abi.hpp"
#include "clap_glue/events.hpp"
#include "lumintrope/params.hpp"
#include "lumintrope/state.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_plugin/plugin.hpp"
#include "lumintrope_plugin/presets.hpp"
#include "velloquine/presets.hpp"
#include "velloquine/prompt.hpp"
#include "velloquine/textfield.hpp"
#include "velloquine_bridge/link.hpp"
#include "velloquine_bridge/native.hpp"
#include "velloquine_bridge/note.hpp"
#include "velloquine_clap/link.hpp"

namespace lumintrope_editor::stage {

namespace {

namespace vt = velloquine_testing;
using velloquine_bridge::event::EngineEvent;

// Forwards to the product it owns. Notes end in a failure, because plays_tones() tells
// Run::check() to refuse them before they get here.
class TestProduct final : public Stage {
public:
    velloquine::editor::EditorState& state() override { return product_.state(); }
    velloquine::editor::SharedState shared_state() override { return product_.shared_state(); }
    void run_engine(std::size_t samples) override { product_.run_engine(samples); }
    void drain() override { product_.drain(); }
    void host(std::uint32_t index, float value) override { product_.host(index, value); }
    bool plays_tones() const override { return true; }
    void tone(float hz, float db) override { product_.tone(hz, db); }
    void silence() override { product_.silence(); }
    void note(std::uint8_t, std::optional<float>) override { base::error::fail("the test product plays no notes"); }
    void use_native_prompt() override { product_.use_native_prompt(); }
    std::vector<EngineEvent>& sent() override { return product_.sent; }
    std::optional<std::string>& clipboard() override { return *product_.clipboard; }
    vt::PromptLog& prompts() override { return *product_.prompts; }

private:
    vt::Product product_;
};

constexpr float SAMPLE_RATE = 48000.0f;
// Sets the size of the instrument's channel buffers and so the longest block run_engine() takes;
// the tool's tick of 768 samples is well below it.
constexpr std::size_t MAX_BLOCK = 4096;

// The host's output list as the Link fills it, read back as the editor's own notation:
// values and gesture ends as the host hears them.
struct HostList {
    std::vector<EngineEvent>* sent = nullptr;

    // A plain callback without an object, so the list's ctx must point to the HostList. The type
    // in the header decides which event struct the pointer may be cast to. Other types are
    // dropped, yet true is returned, so the sender takes them as accepted.
    static bool push(const clap_glue::abi::OutputEvents* list, const clap_glue::abi::EventHeader* event) {
        auto* self = static_cast<HostList*>(list->ctx);
        switch (event->type) {
            case clap_glue::abi::EVENT_PARAM_VALUE: {
                const auto* v = reinterpret_cast<const clap_glue::abi::ParamValueEvent*>(event);
                self->sent->push_back(EngineEvent::set_param(v->param_id, static_cast<float>(v->value)));
                break;
            }
            case clap_glue::abi::EVENT_PARAM_GESTURE_BEGIN:
            case clap_glue::abi::EVENT_PARAM_GESTURE_END: {
                const auto* g = reinterpret_cast<const clap_glue::abi::ParamGestureEvent*>(event);
                self->sent->push_back(event->type == clap_glue::abi::EVENT_PARAM_GESTURE_BEGIN
                                          ? EngineEvent::begin_gesture(g->param_id)
                                          : EngineEvent::end_gesture(g->param_id));
                break;
            }
            default: break;
        }
        return true;
    }
};

// The engine as the Link drives it, noting the preset loads it hands on.
struct Recorded {
    lumintrope_engine::bridge::LumintropeEngine& engine;
    std::vector<EngineEvent>& sent;

    void set_param(std::uint32_t index, float value) { engine.set_param(index, value); }
    // The load is noted before the engine starts its reload. It goes into the same list that
    // HostList fills, so loads and value changes stay in the order they were handed on.
    void begin_reload() {
        sent.push_back(EngineEvent{velloquine_bridge::event::EventTag::PresetLoaded, 0, 0, 0.0f});
        engine.begin_reload();
    }
};

// One value per entry of PARAMS, in the same order, so that a position here is a parameter index.
std::vector<float> defaults() {
    std::vector<float> values;
    for (const auto& spec : lumintrope::PARAMS) values.push_back(spec.default_value);
    return values;
}

class Instrument final : public Stage {
public:
    // The bridge is split in two: its engine end goes to the link, its ui end into the editor
    // state. Members are built in the order they are declared, so `clipboard_` and `prompts_`
    // exist by the time the body runs.
    Instrument(lumintrope_engine::bridge::LumintropeEngine engine, velloquine_bridge::link::Bridge bridge)
        : engine_(std::move(engine)),
          link_(std::move(bridge.engine)),
          state_(std::in_place,
                 lumintrope::state(std::make_unique<velloquine_bridge::link::UiLink>(std::move(bridge.ui)))),
          left_(MAX_BLOCK),
          right_(MAX_BLOCK) {
        // The user store lives in memory: a run never touches the user's own presets.
        state().set_presets(std::make_unique<velloquine::presets::MemoryStore>(),
                            lumintrope_plugin::presets::factory_presets());
        // The fake shares `clipboard_`, so a text the script puts there through clipboard() is
        // what the editor's fields find.
        state().set_clipboard(velloquine::textfield::SharedClipboard(
            std::unique_ptr<velloquine::textfield::Clipboard>(std::make_unique<vt::FakeClipboard>(clipboard_))));
        // An empty block hands on whatever setting up has queued; clearing `sent_` afterwards
        // keeps that out of the first transcript.
        run_engine(0);
        sent_.clear();
    }

    velloquine::editor::EditorState& state() override { return *state_.borrow_mut(); }
    velloquine::editor::SharedState shared_state() override { return state_; }

    void run_engine(std::size_t samples) override {
        // Both channel buffers hold MAX_BLOCK samples, and the spans below must not reach past
        // them.
        base::error::check(samples <= MAX_BLOCK, "a block longer than the tool renders");
        // Editor changes and waiting notes go in before process(), so this block already sounds
        // with them. The finished block is then written to the link's tap, the way back to the
        // editor.
        hand_on();
        for (const auto& n : notes_) engine_.note(n);
        notes_.clear();
        const std::array<std::span<float>, 2> channels = {std::span<float>(left_.data(), samples),
                                                          std::span<float>(right_.data(), samples)};
        const std::span<const std::span<float>> out(channels);
        engine_.process(out);
        link_.end().tap().write_block(engine_, out);
    }
    // Hands on the editor's changes without rendering, so time in the engine does not move.
    void drain() override { hand_on(); }
    void host(std::uint32_t index, float value) override {
        // The value goes to the engine directly and to the editor through the link. Nothing is
        // added to `sent_` here, since that list holds what the editor sends.
        engine_.set_param(index, value);
        link_.end().publish_host(index, value);
    }
    bool plays_tones() const override { return false; }
    void tone(float, float) override { base::error::fail("the instrument plays no tone"); }
    void silence() override { base::error::fail("the instrument plays no tone"); }
    void note(std::uint8_t key, std::optional<float> velocity) override {
        using velloquine_bridge::note::NoteEvent;
        // Notes wait until the next run_engine(), so a note is not heard before a tick. Those
        // queued together reach the engine in the order they came.
        notes_.push_back(velocity ? NoteEvent::note_on(0, key, *velocity) : NoteEvent::note_off(0, key, 0.0f));
    }
    void use_native_prompt() override {
        // The prompt shares `prompts_`, which lets the tool read what was asked and send the
        // reply.
        state().set_text_prompt(velloquine::prompt::SharedTextPrompt(
            std::unique_ptr<velloquine::prompt::TextPrompt>(std::make_unique<vt::FakePrompt>(prompts_))));
    }
    std::vector<EngineEvent>& sent() override { return sent_; }
    std::optional<std::string>& clipboard() override { return *clipboard_; }
    vt::PromptLog& prompts() override { return *prompts_; }

private:
    void hand_on() {
        // These three live on the stack and point to one another and to members, so they serve
        // this one call and must not be kept beyond it.
        HostList list{&sent_};
        const clap_glue::abi::OutputEvents events{&list, &HostList::push};
        Recorded recorded{engine_, sent_};
        link_.ui_to_host(lumintrope::PARAMS, clap_glue::events::OutputEventList(&events), recorded);
    }

    lumintrope_engine::bridge::LumintropeEngine engine_;
    velloquine_clap::link::Link link_;
    velloquine::editor::SharedState state_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<velloquine_bridge::note::NoteEvent> notes_;
    std::vector<EngineEvent> sent_;
    std::shared_ptr<std::optional<std::string>> clipboard_ = std::make_shared<std::optional<std::string>>();
    std::shared_ptr<vt::PromptLog> prompts_ = std::make_shared<vt::PromptLog>();
};

}  // namespace

std::unique_ptr<Stage> test_product() { return std::make_unique<TestProduct>(); }

// An engine that cannot be made is thrown as a runtime_error. The frame size for the bridge comes
// from the plugin's own definition, so the tool follows it if it changes.
std::unique_ptr<Stage> instrument() {
    auto engine = lumintrope_engine::bridge::LumintropeEngine::make(SAMPLE_RATE);
    if (!engine) throw std::runtime_error("cannot make the engine: " + engine.message());
    const std::size_t frame = lumintrope_plugin::plugin::LumintropePlugin::definition().engine_frame_size;
    auto bridge =
        velloquine_bridge::link::bridge_with_frame(defaults(), velloquine_bridge::native::RING_CAPACITY, frame);
    return std::make_unique<Instrument>(std::move(engine).value(), std::move(bridge));
}

}  // namespace lumintrope_editor::stage
