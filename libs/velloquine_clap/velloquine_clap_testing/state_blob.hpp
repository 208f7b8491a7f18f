#pragma once
// Test support, header only (nothing here is built into the library): the shell's saved
// state written field by field, little-endian, so a test can build blobs that no writer
// would. It stays apart from the state module's own writer on purpose: the tests of that
// writer compare its bytes with these.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velloquine_clap_testing {

struct StateBlob {
    std::vector<std::uint8_t> bytes;

    StateBlob& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    StateBlob& u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    StateBlob& u32(std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    StateBlob& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    StateBlob& text(std::string_view s) { return u16(static_cast<std::uint16_t>(s.size())).raw(s); }
    StateBlob& header(std::uint32_t version, std::uint32_t count) { return raw("VLQN").u32(version).u32(count); }
    StateBlob& entry(std::uint32_t id, float value) { return u32(id).f32(value); }
    // Drops the last `n` bytes.
    StateBlob& cut(std::size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

}  // namespace velloquine_clap_testing
