#pragma once
// Bindings connect one control of the layout to what it changes: parameters of the value
// model, or a request to the editor view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
base::result::Result<const param::ParamSpec*> spec_of(std::span<const param::ParamSpec> table,
                                                      std::uint32_t index);

}  // namespace velloquine_model::binding
