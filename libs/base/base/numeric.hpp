#pragma once
// Number helpers that every library uses instead of raw casts and std::max/min:
// rounding half away from zero as the engine defines it, saturating float-to-integer
// conversions (NaN gives 0; a raw out-of-range cast is undefined behaviour), f64 to f32
// without an out-of-range conversion, max/min that ignore a NaN operand, the clamp
// that lets NaN through, and the [0, 1] clamp for drawing that does not.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "base/error.hpp"

namespace base::numeric {

// Rounds half away from zero, computed in f32: add 0.49999997 with the value's sign,
// then truncate. (0.5 adds to exactly 1; the same sum in f64 would give 0.) NaN and
// infinities come back unchanged. Inline: pixel loops round every channel.
inline float round(float x) {
    const float half = std::copysign(0.49999997f, x);
    return std::trunc(x + half);
}

// Saturating conversion: NaN → 0, below the range → minimum, above → maximum,
// otherwise truncation toward zero.
template <typename Int, typename Float>
constexpr Int to_int(Float x) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (x != x) return Int{0};
    // Compare in the float type against the integer range's bounds. 2^bits is exact in
    // every float type; the lower bound of a signed type is a power of two too.
    constexpr Float hi = static_cast<Float>(std::numeric_limits<Int>::max());
    constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
    if (x <= lo) return std::numeric_limits<Int>::min();
    // hi rounds up to 2^bits for 32- and 64-bit types, so ">=" is the exact test.
    if (x >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(x);
}

inline std::int32_t to_i32(float x) { return to_int<std::int32_t>(x); }
inline std::int32_t to_i32(double x) { return to_int<std::int32_t>(x); }
inline std::uint32_t to_u32(float x) { return to_int<std::uint32_t>(x); }
inline std::uint32_t to_u32(double x) { return to_int<std::uint32_t>(x); }
inline std::int64_t to_i64(float x) { return to_int<std::int64_t>(x); }
inline std::int64_t to_i64(double x) { return to_int<std::int64_t>(x); }
inline std::uint64_t to_u64(float x) { return to_int<std::uint64_t>(x); }
inline std::uint64_t to_u64(double x) { return to_int<std::uint64_t>(x); }
inline std::size_t to_usize(float x) { return to_int<std::size_t>(x); }
inline std::size_t to_usize(double x) { return to_int<std::size_t>(x); }

// Rounds half away from zero (f32 rule) and converts with saturation.
inline std::int32_t round_i32(float x) { return to_i32(round(x)); }
inline std::uint32_t round_u32(float x) { return to_u32(round(x)); }
inline std::size_t round_usize(float x) { return to_usize(round(x)); }

// f64 to f32: beyond f32's range the value becomes the infinity of its sign (never an
// out-of-range conversion); NaN stays NaN.
constexpr float narrow(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    if (value > top) return std::numeric_limits<float>::infinity();
    if (value < -top) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// The larger of two values; a NaN operand is ignored (NaN only when both are NaN).
template <typename Float>
constexpr Float max(Float a, Float b) {
    static_assert(std::is_floating_point_v<Float>);
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? b : a;
}

// The smaller of two values; a NaN operand is ignored (NaN only when both are NaN).
template <typename Float>
constexpr Float min(Float a, Float b) {
    static_assert(std::is_floating_point_v<Float>);
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}

// x held within [lo, hi], unguarded: a NaN x comes back as NaN (both comparisons fail),
// which is what the effects' arithmetic is defined with. Bounds the wrong way round are
// the caller's bug, asserted rather than thrown: this runs on the audio path.
template <typename Float>
constexpr Float clamp(Float x, Float lo, Float hi) noexcept {
    static_assert(std::is_floating_point_v<Float>);
    LUMINTROPE_ASSERT(lo <= hi, "clamp bounds out of order");
    return x < lo ? lo : (x > hi ? hi : x);
}

// A normalized value (a position, a colour channel) held within [0, 1] for drawing: NaN
// gives 0, and the infinities their ends.
template <typename Float>
constexpr Float unit(Float x) {
    static_assert(std::is_floating_point_v<Float>);
    if (!(x > Float(0))) return Float(0);  // NaN too
    return x < Float(1) ? x : Float(1);
}

// The shortest text that reads back as the same float ("0.25", "1e-07"), and "NaN", "inf"
// or "-inf" for the values that have no digits: for messages.
std::string format_float(float value);

}  // namespace base::numeric
