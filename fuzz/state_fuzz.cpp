// Feeds arbitrary bytes to the saved-state reader. Whatever it accepts must hold only known
// table positions and a zoom step, and must survive the writer: written again and read
// back, the values come back bit for bit, the zoom as read and the pairs as read (cut
// where the writer cuts long texts). Refusals must be one of the reader's own errors.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "base/utf8.hpp"
#include "velloquine_clap/params.hpp"
#include "velloquine_clap/state.hpp"
#include "velloquine_host_native/zoom.hpp"
#include "velloquine_model/param.hpp"

namespace {

namespace state = velloquine_clap::state;
using velloquine_clap::params::ParamIds;
using velloquine_model::param::ParamSpec;

const std::array<ParamSpec, 4> SPECS = [] {
    std::array<ParamSpec, 4> specs{};
    const std::array<std::uint32_t, 4> ids{0, 1, 9, 0x7FFFFFFF};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        specs[i].name = "p";
        specs[i].default_value = 0.5f;
        specs[i].id = ids[i];
    }
    return specs;
}();

const ParamIds& ids() {
    static const ParamIds map = ParamIds::make(SPECS).value();
    return map;
}

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_step(float zoom) {
    for (float step : velloquine_host_native::zoom::ZOOM_STEPS) {
        if (std::bit_cast<std::uint32_t>(step) == std::bit_cast<std::uint32_t>(zoom)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    if (size > 0) (void)state::decode_ui(blob, data[0]);

    const auto result = state::decode(blob, ids());
    if (const auto* error = std::get_if<state::DecodeError>(&result)) {
        require(!error->message().empty());
        require(error->kind != state::DecodeError::Kind::NewerVersion || error->version > state::VERSION);
        return 0;
    }
    const auto& decoded = std::get<state::DecodedState>(result);
    require(decoded.entries.size() <= (size - 12) / 8);
    std::array<float, SPECS.size()> values{};
    values.fill(0.5f);
    for (const auto& entry : decoded.entries) {
        require(entry.index < SPECS.size());
        values[entry.index] = entry.value;
    }
    if (decoded.zoom) require(is_step(*decoded.zoom));

    const float zoom = decoded.zoom.value_or(1.0f);
    const auto written = state::encode(SPECS, values, decoded.ui, zoom);
    const auto again = state::decode(written, ids());
    require(std::holds_alternative<state::DecodedState>(again));
    const auto& back = std::get<state::DecodedState>(again);
    require(back.entries.size() == SPECS.size());
    for (std::size_t i = 0; i < SPECS.size(); ++i) {
        require(back.entries[i].index == i);
        require(std::bit_cast<std::uint32_t>(back.entries[i].value) == std::bit_cast<std::uint32_t>(values[i]));
    }
    require(back.zoom == zoom);
    require(back.ui.size() == decoded.ui.size());
    for (std::size_t i = 0; i < back.ui.size(); ++i) {
        require(back.ui[i].first == base::utf8::cut(decoded.ui[i].first, state::MAX_TEXT_BYTES));
        require(back.ui[i].second == base::utf8::cut(decoded.ui[i].second, state::MAX_TEXT_BYTES));
    }
    require(state::encode(SPECS, values, back.ui, zoom) == written);
    return 0;
}
