#include "velloquine/random.hpp"

#include "base/error.hpp"
#include "base/rng.hpp"

namespace velloquine::random {

namespace {

// Digits, then capitals without I, L, O and U: no two characters are easily confused.
constexpr char CROCKFORD[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

Rng Rng::from_u64(std::uint64_t seed) { return with_state(base::rng::fin(seed + base::rng::GOLDEN_GAMMA)); }

std::uint64_t Rng::next() { return base::rng::xorshift64star(state_); }

float Rng::uniform() {
    // 24 bits fit a float's mantissa, and the scale is a power of two: no rounding.
    return static_cast<float>(next() >> 40) * 0x1p-24f;
}

std::uint64_t Rng::below(std::uint64_t n) {
    base::error::check(n != 0, "a draw below 0 has no value");
    return next() % n;
}

std::uint8_t Rng::pick(std::span<const Weighted> items) {
    base::error::check(!items.empty(), "a pick needs at least one item");
    float total = 0.0f;
    for (const auto& entry : items) total += entry.weight;
    float u = uniform() * total;
    for (const auto& entry : items) {
        if (entry.weight > u) return entry.item;
        u -= entry.weight;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->weight > 0.0f) return it->item;
    }
    return items.back().item;
}

std::string Seed::to_string() const {
    std::string text(5, '0');
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint32_t shift = 5 * static_cast<std::uint32_t>(4 - i);
        text[i] = CROCKFORD[(value >> shift) & 31u];
    }
    return text;
}

std::optional<Seed> Seed::from_text(std::string_view text) {
    if (text.size() != 5) return std::nullopt;
    const std::string_view alphabet(CROCKFORD, 32);
    std::uint32_t value = 0;
    for (const char c : text) {
        // The alphabet has no two letters that differ only in case, so either case is one digit.
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const std::size_t digit = alphabet.find(upper);
        if (digit == std::string_view::npos) return std::nullopt;
        value = value * 32u + static_cast<std::uint32_t>(digit);
    }
    return Seed{value};
}

}  // namespace velloquine::random
