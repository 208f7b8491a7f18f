#pragma once
// The editor's reproducible randomness: a short seed the user can read back, and a small
// generator (xorshift64*, seeded through the SplitMix64 output function) that random
// sounds and their names are drawn from. One seed always gives one sequence, on every
// machine: nothing here touches floating-point maths beyond exact conversions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloquine::random {

// Seeds the editor draws use the low 25 bits only.
inline constexpr std::uint32_t SEED_BITS = 25;
inline constexpr std::uint32_t SEED_MASK = (std::uint32_t{1} << SEED_BITS) - 1;

// One item of a weighted pick.
struct Weighted {
    std::uint8_t item = 0;
    float weight = 0.0f;
};

// xorshift64*. The state is never 0 (xorshift would stay at 0 for ever). Every draw
// advances the state by exactly one step and allocates nothing.
class Rng {
public:
    // The generator whose state is the SplitMix64 output for that whole 64-bit number
    // (a result of 0 becomes 1). The Random action seeds its stream this way.
    static Rng from_u64(std::uint64_t seed);
    // A generator with exactly this state; 0 becomes 1.
    static Rng with_state(std::uint64_t state) { return Rng(state == 0 ? 1 : state); }

    std::uint64_t state() const { return state_; }

    // The next 64-bit output. The advanced state is kept; the multiplied output is not.
    std::uint64_t next();
    // The top 24 bits of the next output as a float in [0, 1), exactly.
    float uniform();
    // The next output modulo n; n = 0 is a programming error.
    std::uint64_t below(std::uint64_t n);
    // One item chosen with a probability in proportion to its weight, from one draw.
    // When rounding leaves nothing chosen: the last item of positive weight, else the
    // last item. An empty list is a programming error.
    std::uint8_t pick(std::span<const Weighted> items);

    friend bool operator==(const Rng&, const Rng&) = default;

private:
    explicit Rng(std::uint64_t state) : state_(state) {}
    std::uint64_t state_;
};

// A seed: the number a random sound is made from. Its text shows the low 25 bits.
struct Seed {
    std::uint32_t value = 0;

    // The seed of the low 25 bits of a generator output.
    static Seed from_output(std::uint64_t output) { return Seed{static_cast<std::uint32_t>(output & SEED_MASK)}; }

    // A fresh generator for this seed; the same seed gives the same sequence.
    Rng rng() const { return Rng::from_u64(value); }
    // Five Crockford base-32 characters of the low 25 bits, most significant first:
    // 0 is "00000", 12345 "00C1S", 33554431 "ZZZZZ".
    std::string to_string() const;
    // The seed of such a text read back, letters in either case; none for anything that
    // is not exactly five of those characters.
    static std::optional<Seed> from_text(std::string_view text);

    friend bool operator==(const Seed&, const Seed&) = default;
};

}  // namespace velloquine::random
