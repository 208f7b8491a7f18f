/*
 * Presents a parameter to the host in CLAP's terms: flags and info from its spec, text to and from
 * values, and the current value from the shared editor state. The text conversions report refused
 * input through their return value. current_value lets pump_if_idle bring the editor up to date,
 * then reads the model under a borrow of its own.
 */
#include "velloquine_clap/param_view.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/utf8.hpp"

namespace velloquine_clap::param_view {

namespace abi = clap_glue::abi;

std::uint32_t param_flags(const ParamSpec& spec) {
    std::uint32_t flags = spec.automatable ? abi::PARAM_IS_AUTOMATABLE : abi::PARAM_IS_HIDDEN;
    if (spec.kind.discrete()) flags |= abi::PARAM_IS_STEPPED | abi::PARAM_IS_ENUM;
    return flags;
}

void fill_info(const ParamSpec& spec, abi::ParamInfo& info) {
    info.id = spec.id;
    info.flags = param_flags(spec);
    info.cookie = nullptr;
    std::memset(info.name, 0, sizeof info.name);
    // One byte is held back so that the zeroed array keeps its terminator: a 300-byte name in a
    // 256-byte field is cut to 255.
    const std::size_t n = std::min(spec.name.size(), sizeof info.name - 1);
    std::memcpy(info.name, spec.name.data(), n);
    std::memset(info.module, 0, sizeof info.module);
    info.min_value = spec.min;
    info.max_value = spec.max;
    info.default_value = spec.default_value;
}

bool value_to_text(const ParamSpec& spec, double value, std::span<char> buffer) {
    // An empty buffer has no room even for the terminator, and size() - 1 below would wrap around.
    if (buffer.empty()) return false;
    const std::string text = spec.format(base::numeric::narrow(value));
    const std::size_t n = base::utf8::cut(text, buffer.size() - 1).size();
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return true;
}

std::optional<double> text_to_value(const ParamSpec& spec, const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view s(text);
    if (!base::utf8::valid(s)) return std::nullopt;
    const std::optional<float> v = spec.parse(s);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

bool pump_if_idle(const velloquine::editor::SharedState& state) {
    auto editor = state.try_borrow_mut();
    if (!editor) return false;
    (*editor)->pump();
    return true;
}

std::optional<double> current_value(const velloquine::editor::SharedState& state, std::uint32_t index) {
    // The borrow taken for the pump ends when this call returns, before the next one is asked for.
    // The result is ignored because the borrow below decides whether a value can be read.
    pump_if_idle(state);
    const auto editor = state.try_borrow();
    if (!editor) return std::nullopt;
    const std::vector<float>& values = (*editor)->model.values;
    base::error::check_index(index, values.size());
    return static_cast<double>(values[index]);
}

}  // namespace velloquine_clap::param_view
