#pragma once
// The faceplate's bindings: the framework's own for the plain knobs, faders, keys, tabs
// and preset controls, and the instrument's keys above the curve editor, which act on the
// oscillator and curve the curve editor shows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumintrope/curve_state.hpp"
#include "lumintrope/faceplate.hpp"
#include "velloquine_model/binding.hpp"

namespace lumintrope::controls {

using velloquine_model::binding::Binding;
using BindingPtr = std::unique_ptr<Binding>;

// Makes the instrument's bindings, each with its own handle on the shared record.
class Ctx {
public:
    explicit Ctx(curve_state::SharedCurveState state) : state_(std::move(state)) {}

    BindingPtr edit(curve_state::CurveId curve) const;
    BindingPtr seed() const;
    BindingPtr points() const;
    BindingPtr points_by(std::int8_t step) const;
    BindingPtr closed() const;
    BindingPtr shape(std::uint8_t shape) const;
    BindingPtr editor() const;
    // A knob over a free rate or time that can follow the tempo. Its divisions run in the
    // order of their lengths, for a rate in cycles per beat, so that turning right always
    // means faster for a rate and longer for a time.
    BindingPtr synced(std::uint32_t free, std::uint32_t division, std::uint32_t sync) const;

private:
    curve_state::SharedCurveState state_;
};

// The names of the segment shapes, by shape index.
inline constexpr std::array<std::string_view, 5> SHAPE_NAMES = {"Step", "Linear", "Sine", "Cosine", "Smooth"};

// The seed the New Seed key sets after `current`: always another one, in 0..16777215.
std::uint32_t next_seed(float current);

// The instrument's own bindings react to a click only and show nothing themselves (their
// lamps and readouts are display widgets).
class ProductBinding : public Binding {
public:
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model& model) const final;
};

// A readout's binding: it names the shown oscillator's parameter of its pair.
class Shows final : public ProductBinding {
public:
    Shows(std::array<std::uint32_t, 2> params, curve_state::SharedCurveState state)
        : pair(params), state_(std::move(state)) {}
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    std::vector<std::uint32_t> params() const override;

    std::array<std::uint32_t, 2> pair;

private:
    curve_state::SharedCurveState state_;
};

// Makes curve A or B the edited one.
class EditKey final : public ProductBinding {
public:
    EditKey(curve_state::CurveId which, curve_state::SharedCurveState state) : curve(which), state_(std::move(state)) {}
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    std::vector<std::uint32_t> params() const override { return {}; }
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;

    curve_state::CurveId curve;

private:
    curve_state::SharedCurveState state_;
};

// Sets the next seed.
class NewSeed final : public ProductBinding {
public:
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    // None: the key changes Seed, but names nothing for the tooltip or the readouts.
    std::vector<std::uint32_t> params() const override { return {}; }
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;
};

// Gives the selected segment of the edited curve its shape.
class ShapeKey final : public ProductBinding {
public:
    ShapeKey(std::uint8_t k, curve_state::SharedCurveState state) : shape(k), state_(std::move(state)) {}
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    std::vector<std::uint32_t> params() const override { return {}; }
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;

    std::uint8_t shape;

private:
    // The shape parameter of the selected segment, when one is selected within Points.
    std::optional<std::uint32_t> target(const velloquine_model::model::Model& model) const;
    curve_state::SharedCurveState state_;
};

// Opens or closes the shown oscillator's curves.
class ClosedKey final : public ProductBinding {
public:
    explicit ClosedKey(curve_state::SharedCurveState state);
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    std::vector<std::uint32_t> params() const override { return {pair[0], pair[1]}; }
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;

    std::array<std::uint32_t, 2> pair;

private:
    curve_state::SharedCurveState state_;
};

// Adds or removes one inner point of the shown oscillator's curves.
class PointsStep final : public ProductBinding {
public:
    PointsStep(std::int8_t by, curve_state::SharedCurveState state);
    void on_event(const velloquine_core::gesture::ControlEvent& event, velloquine_model::model::Edit& edit) override;
    std::vector<std::uint32_t> params() const override { return {pair[0], pair[1]}; }
    std::optional<std::string> describe(const velloquine_model::model::Model& model) const override;

    std::array<std::uint32_t, 2> pair;
    std::int8_t step;

private:
    curve_state::SharedCurveState state_;
};

// The 115 bindings of the faceplate, around one shared record.
faceplate::Controls controls(const curve_state::SharedCurveState& state);

}  // namespace lumintrope::controls
