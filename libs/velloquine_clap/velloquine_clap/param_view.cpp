#include "velloquine_clap/param_view.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velloquine_clap::param_view {

namespace abi = clap_glue::abi;

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// The longest prefix of at most `limit` bytes that does not end inside a character.
std::size_t cut_at_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t n = limit;
    while (n > 0 && is_continuation(static_cast<unsigned char>(text[n]))) --n;
    return n;
}

}  // namespace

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
    const std::size_t n = std::min(spec.name.size(), sizeof info.name - 1);
    std::memcpy(info.name, spec.name.data(), n);
    std::memset(info.module, 0, sizeof info.module);
    info.min_value = spec.min;
    info.max_value = spec.max;
    info.default_value = spec.default_value;
}

bool value_to_text(const ParamSpec& spec, double value, std::span<char> buffer) {
    if (buffer.empty()) return false;
    const std::string text = spec.format(narrow(value));
    const std::size_t n = cut_at_boundary(text, buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return true;
}

std::optional<double> text_to_value(const ParamSpec& spec, const char* text) {
    if (text == nullptr) return std::nullopt;
    const std::string_view s(text);
    if (!valid_utf8(s)) return std::nullopt;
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
    pump_if_idle(state);
    const auto editor = state.try_borrow();
    if (!editor) return std::nullopt;
    const std::vector<float>& values = (*editor)->model.values;
    base::error::check_index(index, values.size());
    return static_cast<double>(values[index]);
}

bool valid_utf8(std::span<const char> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80u) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t lowest = 0;
        if ((c & 0xE0u) == 0xC0u) {
            len = 2, cp = c & 0x1Fu, lowest = 0x80u;
        } else if ((c & 0xF0u) == 0xE0u) {
            len = 3, cp = c & 0x0Fu, lowest = 0x800u;
        } else if ((c & 0xF8u) == 0xF0u) {
            len = 4, cp = c & 0x07u, lowest = 0x10000u;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if (!is_continuation(d)) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if (cp < lowest || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) return false;
        i += len;
    }
    return true;
}

float narrow(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    if (value > top) return std::numeric_limits<float>::infinity();
    if (value < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace velloquine_clap::param_view
