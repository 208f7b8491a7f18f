#pragma once
// The saved plug-in state: a small little-endian blob the host keeps with its project.
//
//   "VLQN"            magic, 4 bytes
//   version           u32, written as 3; 1 to 3 are read
//   c                 u32, the number of parameter entries
//   c entries         host parameter id u32, plain value f32
//   zoom              f32 (versions 2 and 3)
//   p                 u32, the number of UI-state pairs (version 3)
//   p pairs           key and value, each a u16 byte length and that many UTF-8 bytes
//
// Anything after the last pair is ignored. The reader trusts no field: every length is
// checked against what the blob holds before anything is read or allocated for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velloquine_clap/params.hpp"
#include "velloquine_model/controller.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap::state {

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'V', 'L', 'Q', 'N'};
inline constexpr std::uint32_t VERSION = 3;  // the version written; 1 up to it are read

// A key or value longer than this is cut (at a character boundary) when written.
inline constexpr std::size_t MAX_TEXT_BYTES = 0xFFFF;

// One UI-state entry: (key, value).
using UiPair = std::pair<std::string, std::string>;

// A parameter value found in a blob, by table position.
using Entry = velloquine_model::controller::HostUpdate::One;

struct DecodedState {
    // In blob order, only for ids the instance knows; a repeated id stays repeated (the
    // later value wins when applied). Values are as stored: NaN included.
    std::vector<Entry> entries;
    std::vector<UiPair> ui;  // empty before version 3
    // Snapped to a zoom step; absent before version 2 and when the stored zoom is not finite.
    std::optional<float> zoom;
};

struct DecodeError {
    enum class Kind : std::uint8_t {
        BadMagic,
        NewerVersion,  // `version` holds the version found
        OldVersion,    // version 0: never written by any build
        Truncated,
    };

    Kind kind = Kind::Truncated;
    std::uint32_t version = 0;

    std::string message() const;
    bool operator==(const DecodeError&) const = default;
};

using DecodeResult = std::variant<DecodedState, DecodeError>;
using UiResult = std::variant<std::vector<UiPair>, DecodeError>;

// The blob for the table's specs with the model's values (one per spec, in table order),
// the UI pairs and the zoom. Values and zoom are written bit for bit.
std::vector<std::uint8_t> encode(std::span<const velloquine_model::param::ParamSpec> specs,
                                 std::span<const float> values, std::span<const UiPair> ui, float zoom);

DecodeResult decode(std::span<const std::uint8_t> blob, const params::ParamIds& ids);

// The UI pairs of a version-3 blob, read from `offset` (where the pair count sits). Key
// and value bytes that are not valid UTF-8 come back with U+FFFD in their place.
UiResult decode_ui(std::span<const std::uint8_t> blob, std::size_t offset);

}  // namespace velloquine_clap::state
