#pragma once
// Replay with bindings: the script's inputs go through the recogniser, and its control
// events through the controller to one binding per demo control over a small parameter
// table, as the editor view dispatches them. The transcript adds, after each event, the
// model events it logged; then the requests the bindings queued (show-tab requests are
// carried out here, the others only printed); then every control whose display state
// changed. On a hover hold the control's description is printed when it has one.
//
// The table: one continuous row per knob (bipolar for the pan knobs, stepped with five
// labels for the pitch knobs), the LFO 1 rate as a free rate / division / sync triple
// (sync is the lfo_sync toggle), a bipolar dB row per fader, a toggle per button, a
// stepped row per radio group, and the effect pages' on keys lighting their tabs. The
// preset strip and the action buttons queue preset requests; the displays are unbound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/gesture.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_model/binding.hpp"
#include "velloquine_model/controller.hpp"
#include "velloquine_model/model.hpp"
#include "velloquine_model/param.hpp"
#include "velloquine_replay/script.hpp"

namespace velloquine_replay::bind {

// The parameter table for the demo layout, built once; it lives until the program ends.
std::span<const velloquine_model::param::ParamSpec> demo_params();
// The index of the row with that name; a programming error when there is none.
std::uint32_t demo_param(std::string_view name);
// One binding per control of the demo layout, in layout order.
std::vector<std::unique_ptr<velloquine_model::binding::Binding>> demo_bindings(
    const velloquine_core::layout::Layout& layout);

// What one script step changed, for a renderer.
struct StepReport {
    std::size_t step = 0;                                     // 0 before the script's first step, then 1, 2, ...
    std::vector<velloquine_core::layout::ControlId> damaged;  // controls to redraw, ascending
    std::vector<std::uint16_t> pages_shown;                   // groups whose shown page changed
};

class Session {
public:
    // Attaches every binding to its control as the editor state does; a refusal reads
    // 'control "NAME" WHY'.
    static base::result::Result<std::unique_ptr<Session>> make(
        const velloquine_core::layout::Layout& layout, std::span<const velloquine_model::param::ParamSpec> table,
        std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings);

    // Runs one step, writes its transcript lines and fills the report.
    void step(const script::Step& step, std::ostream& out, StepReport& report);

    const velloquine_core::layout::Layout& layout() const { return layout_; }
    const velloquine_model::model::Model& model() const { return model_; }
    std::span<const std::uint16_t> shown() const { return shown_; }
    // One display state per control, as of the end of the last step.
    std::span<const velloquine_core::widget::ControlState> states() const { return states_; }

private:
    Session(const velloquine_core::layout::Layout& layout, std::span<const velloquine_model::param::ParamSpec> table,
            std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings);

    void dispatch(std::ostream& out, StepReport& report, std::vector<bool>& touched);
    void show_page(std::uint16_t group, std::uint16_t page, StepReport& report);
    velloquine_core::widget::ControlState state_of(velloquine_core::layout::ControlId id) const;

    const velloquine_core::layout::Layout& layout_;
    velloquine_model::model::Model model_;
    velloquine_model::controller::Controller controller_;
    std::vector<std::vector<velloquine_core::layout::ControlId>> bound_;  // per parameter
    velloquine_core::gesture::GestureRecognizer recognizer_;
    velloquine_core::gesture::EventQueue queue_;
    std::vector<std::uint16_t> shown_;
    std::vector<velloquine_core::widget::ControlState> states_;
    std::uint64_t cursor_ = 0;
    double now_ = 0.0;
};

// Called once before the first step (step 0, nothing damaged) and after every step, with
// the session as it stands; a failure stops the run.
using StepHook = std::function<base::result::Status(const Session&, const StepReport&)>;

// The lines of a script checked whole (script::parse) over the demo layout. Stops where
// the hook fails, with "line N: why".
base::result::Status run(std::span<const script::Line> script, const velloquine_core::layout::Layout& layout,
                         std::ostream& out, const StepHook& hook = {});

}  // namespace velloquine_replay::bind
