#pragma once
// Bindings connect one control of the layout to what it changes: parameters of the value
// model, or a request to the editor view.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "velloquine_core/gesture.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/widget.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_model::model {
class Model;
class Edit;
}  // namespace velloquine_model::model

namespace velloquine_model::binding {

// The pointer cursor a binding may ask for.
enum class CursorKind : std::uint8_t {
    Arrow,
    PointingHand,
    ClosedHand,
    ResizeUpDown,
    ResizeLeftRight,
    ResizeTopLeftBottomRight,
    ResizeTopRightBottomLeft,
    TextBeam,
};

// Request kinds a binding can queue for the editor view.
inline constexpr std::uint8_t REQUEST_VALUE_MENU = 0;
inline constexpr std::uint8_t REQUEST_PRESET_BROWSER = 1;
inline constexpr std::uint8_t REQUEST_CUSTOM_PANEL = 2;
inline constexpr std::uint8_t REQUEST_SHOW_TAB = 3;
inline constexpr std::uint8_t REQUEST_STEP_PRESET = 4;
inline constexpr std::uint8_t REQUEST_SAVE = 5;
inline constexpr std::uint8_t REQUEST_SAVE_AS = 6;
inline constexpr std::uint8_t REQUEST_INIT = 7;
inline constexpr std::uint8_t REQUEST_RANDOM = 8;
inline constexpr std::uint8_t REQUEST_MATCH_LEVEL = 9;

// Something a binding asks of the editor view that is not a parameter edit. Each field is
// meaningful only for the kinds that use it.
struct EditorRequest {
    std::uint8_t kind = REQUEST_VALUE_MENU;
    std::uint8_t step = 0;  // step preset: 0 previous, 1 next
    velloquine_core::layout::ControlId control = 0;
    std::uint32_t param = 0;  // parameter index
    float level = 0.0f;       // dB
    std::size_t pair = 0;     // a meter's peak pair

    friend bool operator==(const EditorRequest&, const EditorRequest&) = default;
};
static_assert(sizeof(void*) != 8 || sizeof(EditorRequest) == 24, "requests stay 24 bytes on 64-bit targets");

// The per-control interface. Control events reach it through the controller with an edit
// of editor origin; it changes values only through that edit.
class Binding {
public:
    virtual ~Binding() = default;

    virtual void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) = 0;
    // The value, arc origin and steps of the control's display state; every flag false.
    virtual velloquine_core::widget::ControlState display(const model::Model& model) const = 0;
    // The parameter indices the binding reads or writes, in a fixed order.
    virtual std::vector<std::uint32_t> params() const = 0;
    // The control's description; none by default.
    virtual std::optional<std::string> describe(const model::Model& model) const;
    // The cursor it prefers; none by default (the control kind's own cursor is used).
    virtual std::optional<CursorKind> cursor() const;
    // Checks the binding against its control and wires it to it, once, while the editor
    // state is built; a refusal is a text naming the mismatch. Accepts any control by default.
    virtual base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                        std::span<const param::ParamSpec> params,
                                        const velloquine_core::layout::Layout& layout);
};

// The spec at the index, or the text refusing an index past the table.
base::result::Result<const param::ParamSpec*> spec_of(std::span<const param::ParamSpec> table, std::uint32_t index);

// Success when the control is of the kind a binding drives (for radio and tab also the
// same group and option), else the text telling the product to use the control's own
// binding.
base::result::Status control_is(std::string_view binding_name, const velloquine_core::layout::ControlSpec& control,
                                const velloquine_core::layout::ControlKind& kind);

// The fader's track and cap, as the fader looks draw them.
using velloquine_core::widget::FaderGeometry;

// A vertical drag in progress and the normalized position it has reached, kept apart from
// the value so the clamp at either end leaves no memory.
struct VerticalDrag {
    bool active = false;
    float position = 0.0f;
};

// A knob over one continuous (or stepped) parameter. Dragging up raises the value, the
// whole range over `pixels_per_range` pixels (times `fine_factor` with shift held); a wheel
// step adds `wheel_step` of the range, or one plain step on a stepped parameter; a double
// click, or a click with meta, resets it.
class ParamKnob final : public Binding {
public:
    explicit ParamKnob(std::uint32_t index) : param(index) {}

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    VerticalDrag drag;
    std::uint32_t param;
    float pixels_per_range = 200.0f;
    float fine_factor = 0.1f;
    float wheel_step = 0.01f;
    std::uint16_t steps = 0;  // a stepped parameter's label count (at most 65535), else 0
};

// A fader over one parameter: a click on the track away from the cap jumps there, a drag
// moves the cap one to one with the pointer; wheel and reset as for the knob.
class ParamFader final : public Binding {
public:
    explicit ParamFader(std::uint32_t index) : param(index) {}

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::optional<FaderGeometry> geometry;  // from the control's rectangle, set by attach
    VerticalDrag drag;
    bool jump_pending = false;  // a press on the track away from the cap, waiting for its click
    float jump_position = 0.0f;
    std::uint32_t param;
    float fine_factor = 0.1f;
    float wheel_step = 0.01f;
    std::uint16_t steps = 0;
};

// One key of a radio group over a stepped parameter: a click sets the parameter to the
// key's option; the key is lit while the parameter holds it.
class ParamRadio final : public Binding {
public:
    explicit ParamRadio(std::uint32_t index) : param(index) {}

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::uint32_t param;
    std::uint16_t option = 0;  // the control's option index, set by attach
};

// A toggle or button over a toggle parameter: every click flips it.
class ParamToggle final : public Binding {
public:
    explicit ParamToggle(std::uint32_t index) : param(index) {}

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::uint32_t param;
};

// The binding of a display-only control (scope, meter, canvas): it reacts to nothing.
class Unbound final : public Binding {
public:
    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;
};

// Another binding with a description of the product's: the function's text when it gives
// one, else the inner binding's own. Everything else is the inner binding's.
class Described final : public Binding {
public:
    using DescribeFn = std::function<std::optional<std::string>(const model::Model&)>;

    Described(DescribeFn describe, std::unique_ptr<Binding> inner);

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override;
    std::optional<std::string> describe(const model::Model& model) const override;
    std::optional<CursorKind> cursor() const override;
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    const Binding& inner() const { return *inner_; }

private:
    DescribeFn describe_;
    std::unique_ptr<Binding> inner_;
};

// A rate or time knob that can follow the tempo: while the sync parameter is at least 0.5
// its travel runs over the division parameter's divisions ordered by length (whatever the
// order of their labels), else it is a plain knob over the free parameter. A gesture
// finishes in the mode it began in.
class SyncedKnob final : public Binding {
public:
    // One length per division, in division index order.
    SyncedKnob(std::uint32_t free, std::uint32_t division, std::uint32_t sync, std::span<const float> lengths);

    // The division (as the division parameter's plain value) at a knob position; the
    // position is limited to [0, 1]. An empty order is a programming error.
    static float division_at(std::span<const std::size_t> order, float x);
    // The knob position of a plain division value; 0 for an empty order.
    static float position(std::span<const std::size_t> order, float v);
    // Sets the parameter only when the value differs from the current one, so staying on
    // one division logs nothing.
    static void set_division(std::uint32_t param, model::Edit& edit, float v);

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {free, division, sync}; }
    std::optional<std::string> describe(const model::Model& model) const override;
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::vector<std::size_t> order;  // position i of the knob shows division order[i]
    VerticalDrag division_drag;
    ParamKnob knob;  // the free-mode knob
    std::uint32_t free;
    std::uint32_t division;
    std::uint32_t sync;

private:
    bool synced(const model::Model& model) const;
    void on_synced(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit);
};

// A tab of a page group: a press (any button) asks the editor view to show its page. With a
// parameter it is lit while that parameter is at least 0.5 (an effect page's on switch).
class TabButton final : public Binding {
public:
    explicit TabButton(std::optional<std::uint32_t> lamp = std::nullopt) : param(lamp) {}

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override;
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::optional<std::uint32_t> param;
    std::optional<velloquine_core::layout::ControlId> control;  // set by attach
};

// The strip showing the current preset: a click near its left end steps to the previous
// preset, near its right end to the next, anywhere between opens the browser. The ends are
// min(w / 4, 16) wide; the press decides which part was hit.
class PresetButton final : public Binding {
public:
    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {}; }
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::optional<velloquine_core::layout::ControlId> control;  // set by attach
    velloquine_core::geom::Rect rect;                           // copied by attach
    std::int8_t zone = 0;                                       // -1 previous, 0 browser, 1 next
};

// The preset commands an action button can give.
inline constexpr std::uint8_t COMMAND_SAVE = 0;
inline constexpr std::uint8_t COMMAND_SAVE_AS = 1;
inline constexpr std::uint8_t COMMAND_INIT = 2;
inline constexpr std::uint8_t COMMAND_RANDOM = 3;
inline constexpr std::uint8_t COMMAND_PREVIOUS = 4;
inline constexpr std::uint8_t COMMAND_NEXT = 5;
inline constexpr std::uint8_t COMMAND_BROWSE = 6;

// An action button for one preset command: every click (a double click is two) queues the
// command's request. Its description names the command.
class PresetCommand final : public Binding {
public:
    // A command past COMMAND_BROWSE is a programming error.
    explicit PresetCommand(std::uint8_t command);

    void on_event(const velloquine_core::gesture::ControlEvent& event, model::Edit& edit) override;
    velloquine_core::widget::ControlState display(const model::Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {}; }
    std::optional<std::string> describe(const model::Model& model) const override;
    base::result::Status attach(const velloquine_core::layout::ControlSpec& control,
                                std::span<const param::ParamSpec> table,
                                const velloquine_core::layout::Layout& layout) override;

    std::optional<velloquine_core::layout::ControlId> control;  // set by attach
    std::uint8_t command;
};

}  // namespace velloquine_model::binding
