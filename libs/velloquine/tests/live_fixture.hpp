#pragma once
// A small editor with a real telemetry area: knobs, preset fields, two meters and a
// scope, an engine link that records what it sends and reads the area through the
// bridge's reader, and a stand-in engine that the bridge's tap writes a block of.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velloquine/editor.hpp"
#include "velloquine_bridge/engine.hpp"
#include "velloquine_bridge/side.hpp"

namespace live_fixture {

using velloquine_core::layout::ControlKind;
using velloquine_core::layout::ControlSpec;
using velloquine_core::layout::KindCode;
using velloquine_core::layout::Layout;
using velloquine_model::param::ParamSpec;

inline constexpr std::array<std::string_view, 3> MODES = {"A", "B", "C"};

inline constexpr std::array<ParamSpec, 3> TABLE = [] {
    std::array<ParamSpec, 3> t{};
    t[0].name = "Cutoff";
    t[0].default_value = 0.5f;
    t[0].decimals = 2;
    t[0].unit = "Hz";
    t[1] = ParamSpec::stepped("Mode", MODES, 1.0f, 1);
    t[2].name = "Trim";
    t[2].max = 1.5f;
    t[2].default_value = 1.0f;
    t[2].decimals = 3;
    t[2].id = 2;
    return t;
}();

// Control ids, in layout order.
inline constexpr velloquine_core::layout::ControlId CUTOFF = 0, MODE = 1, PROGRAM = 2, OUTPUT = 3, SCOPE = 4, PAIR = 5,
                                                    PLAIN = 6, LABELLED = 7, NAMED = 8;

inline constexpr std::array<ControlSpec, 9> CONTROLS = {
    ControlSpec{{10, 10, 32, 32}, "cutoff", nullptr, ControlKind::of(KindCode::Knob), CUTOFF, {}},
    ControlSpec{{50, 10, 32, 32}, "mode", nullptr, ControlKind::of(KindCode::Knob), MODE, {}},
    ControlSpec{{90, 10, 120, 20}, "program", nullptr, ControlKind::of(KindCode::Preset), PROGRAM, {}},
    ControlSpec{{10, 50, 20, 88}, "output", nullptr, ControlKind::of(KindCode::Meter), OUTPUT, {}},
    ControlSpec{{40, 50, 200, 88}, "scope", nullptr, ControlKind::of(KindCode::Scope), SCOPE, {}},
    ControlSpec{{250, 50, 20, 88}, "pair", nullptr, ControlKind::of(KindCode::Meter), PAIR, {}},
    ControlSpec{{280, 50, 30, 15}, "plain", nullptr, ControlKind::of(KindCode::Button), PLAIN, {}},
    ControlSpec{{280, 70, 32, 32}, "labelled", nullptr, ControlKind::of(KindCode::Knob), LABELLED, {}},
    ControlSpec{{280, 110, 120, 20}, "named", nullptr, ControlKind::of(KindCode::Preset), NAMED, {}},
};
inline constexpr Layout LAYOUT{CONTROLS, {}, {420, 150}};

// Names fixed parameters and, when given one, its own description.
class Bound final : public velloquine_model::binding::Binding {
public:
    explicit Bound(std::vector<std::uint32_t> params, const char* text = nullptr)
        : params_(std::move(params)), text_(text) {}
    void on_event(const velloquine_core::gesture::ControlEvent&, velloquine_model::model::Edit&) override {}
    velloquine_core::widget::ControlState display(const velloquine_model::model::Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return params_; }
    std::optional<std::string> describe(const velloquine_model::model::Model&) const override {
        if (text_ == nullptr) return std::nullopt;
        return std::string(text_);
    }

private:
    std::vector<std::uint32_t> params_;
    const char* text_;  // none when null
};

inline std::vector<std::unique_ptr<velloquine_model::binding::Binding>> bindings() {
    std::vector<std::unique_ptr<velloquine_model::binding::Binding>> out;
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{0}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{1, 0}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{0}, "Own text"));
    out.push_back(std::make_unique<Bound>(std::vector<std::uint32_t>{}, "Preset text"));
    return out;
}

// The editor's end of the bridge, recording what it sends; its telemetry is a real area.
class TapLink final : public velloquine_bridge::link::EngineLink {
public:
    TapLink(std::vector<velloquine_bridge::event::EngineEvent>& sent,
            velloquine_bridge::telemetry::TelemetryReader reader)
        : sent_(sent), reader_(std::move(reader)) {}
    void send(const velloquine_bridge::event::EngineEvent& event) override { sent_.push_back(event); }
    void poll_host(velloquine_bridge::link::HostSink) override {}
    void load(std::span<const float>) override {}
    velloquine_bridge::telemetry::TelemetryReader& telemetry() override { return reader_; }

private:
    std::vector<velloquine_bridge::event::EngineEvent>& sent_;
    velloquine_bridge::telemetry::TelemetryReader reader_;
};

// What the tap asks of an engine after a block: its peak pairs, values and frame.
struct Engine {
    std::array<std::array<float, 2>, 4> peak_pairs{};
    std::array<float, 16> value_words{};
    std::optional<std::vector<float>> next_frame;  // published at the next block, then cleared

    void meters(velloquine_bridge::engine::MetersSink sink) const {
        for (std::size_t i = 0; i < peak_pairs.size(); ++i) sink(i, peak_pairs[i][0], peak_pairs[i][1]);
    }
    void values(velloquine_bridge::engine::ValuesSink sink) const {
        for (std::size_t i = 0; i < value_words.size(); ++i) sink(i, value_words[i]);
    }
    void frame(velloquine_bridge::engine::FrameSink sink) {
        if (next_frame) sink(*next_frame);
        next_frame.reset();
    }
};

inline constexpr std::size_t FRAME = 8;

// A state over LAYOUT whose link reads an area that `tap` writes.
struct Rig {
    std::vector<velloquine_bridge::event::EngineEvent> sent;
    std::optional<velloquine_bridge::side::TelemetryTap> tap;
    std::optional<velloquine::editor::EditorState> state;

    Rig() {
        auto area = velloquine_bridge::side::telemetry_with_frame(FRAME);
        tap.emplace(std::move(area.tap));
        state.emplace(LAYOUT, TABLE, bindings(), std::make_unique<TapLink>(sent, std::move(area.reader)));
        sent.clear();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
};

}  // namespace live_fixture
