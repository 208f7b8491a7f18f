/*
 * Converts parameter values, UI pairs and zoom to a versioned byte blob and back. encode appends
 * the fields in order through the put helpers. decode checks the header, walks the fixed-size
 * entries by computed offsets, mapping ids to table positions through ParamIds, then hands the
 * variable-length tail to decode_ui, whose Reader advances field by field. The first failed check
 * ends decoding with a DecodeError, so a caller never receives a partly filled state.
 */
#include "velloquine_clap/state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "velloquine_host_native/zoom.hpp"

namespace velloquine_clap::state {

namespace {

constexpr std::size_t HEADER_BYTES = 12;  // magic, version, entry count
constexpr std::size_t ENTRY_BYTES = 8;

// Low byte first, whatever the machine's own byte order: 0x1234 is written as 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFFu));
}

void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    const std::string_view cut = base::utf8::cut(text, MAX_TEXT_BYTES);
    // The cut keeps the size at 65535 or less, so it fits the u16. The length written is that of
    // the cut text, which is what the reader will find.
    put_u16(out, static_cast<std::uint16_t>(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

// Callers have checked that the bytes are there.
std::uint16_t get_u16(std::span<const std::uint8_t> blob, std::size_t at) {
    return static_cast<std::uint16_t>(blob[at] | (blob[at + 1] << 8));
}

// Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
// would shift into the sign bit.
std::uint32_t get_u32(std::span<const std::uint8_t> blob, std::size_t at) {
    return static_cast<std::uint32_t>(blob[at]) | (static_cast<std::uint32_t>(blob[at + 1]) << 8) |
           (static_cast<std::uint32_t>(blob[at + 2]) << 16) | (static_cast<std::uint32_t>(blob[at + 3]) << 24);
}

float get_f32(std::span<const std::uint8_t> blob, std::size_t at) { return std::bit_cast<float>(get_u32(blob, at)); }

DecodeError error(DecodeError::Kind kind, std::uint32_t version = 0) { return DecodeError{kind, version}; }

// Reads fields front to back; every read first checks that the blob still holds the field.
class Reader {
public:
    Reader(std::span<const std::uint8_t> blob, std::size_t at) : blob_(blob), at_(at) {}

    // Compares against the bytes left instead of adding to at_, which could wrap; the first test
    // keeps the subtraction from going below zero.
    bool has(std::size_t bytes) const { return at_ <= blob_.size() && blob_.size() - at_ >= bytes; }

    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        const std::uint16_t v = get_u16(blob_, at_);
        at_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (!has(4)) return std::nullopt;
        const std::uint32_t v = get_u32(blob_, at_);
        at_ += 4;
        return v;
    }
    // A u16 length and that many bytes, as text.
    std::optional<std::string> text() {
        // The length is consumed even if the bytes after it are missing, so reading must stop
        // after a failure, as it does in decode_ui.
        const auto length = u16();
        if (!length || !has(*length)) return std::nullopt;
        std::string out = base::utf8::lossy(blob_.subspan(at_, *length));
        at_ += *length;
        return out;
    }

private:
    std::span<const std::uint8_t> blob_;
    std::size_t at_;
};

}  // namespace

std::string DecodeError::message() const {
    switch (kind) {
        case Kind::BadMagic: return "not velloquine state (bad magic)";
        case Kind::NewerVersion:
            return "state version " + std::to_string(version) + " is newer than this build supports (" +
                   std::to_string(VERSION) + ")";
        case Kind::OldVersion: return "state version 0 is not supported";
        case Kind::Truncated: return "state is truncated";
    }
    return "state is truncated";
}

std::vector<std::uint8_t> encode(std::span<const velloquine_model::param::ParamSpec> specs,
                                 std::span<const float> values, std::span<const UiPair> ui, float zoom) {
    base::error::check(values.size() == specs.size(), "one value per parameter");
    base::error::check(specs.size() <= std::numeric_limits<std::uint32_t>::max(), "parameter table too large");
    base::error::check(ui.size() <= std::numeric_limits<std::uint32_t>::max(), "too many UI-state pairs");

    std::vector<std::uint8_t> out;
    out.reserve(ENTRY_BYTES * specs.size() + 16);
    out.insert(out.end(), MAGIC.begin(), MAGIC.end());
    put_u32(out, VERSION);
    put_u32(out, static_cast<std::uint32_t>(specs.size()));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        put_u32(out, specs[i].id);
        put_f32(out, values[i]);
    }
    put_f32(out, zoom);
    put_u32(out, static_cast<std::uint32_t>(ui.size()));
    for (const auto& [key, value] : ui) {
        put_text(out, key);
        put_text(out, value);
    }
    return out;
}

DecodeResult decode(std::span<const std::uint8_t> blob, const params::ParamIds& ids) {
    using Kind = DecodeError::Kind;
    // Magic is judged before length: a 2-byte blob is reported as bad magic, while the four magic
    // bytes alone are reported as truncated.
    if (blob.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), blob.begin())) {
        return error(Kind::BadMagic);
    }
    if (blob.size() < HEADER_BYTES) return error(Kind::Truncated);
    const std::uint32_t version = get_u32(blob, 4);
    if (version == 0) return error(Kind::OldVersion);
    if (version > VERSION) return error(Kind::NewerVersion, version);

    // All in 64-bit sizes: a count near 2^32 must fail the check, not wrap past it.
    const std::uint64_t zoom_bytes = version >= 2 ? 4 : 0;
    const std::uint64_t body = blob.size() - HEADER_BYTES;
    const std::uint64_t count = get_u32(blob, 8);
    // The first test guards the subtraction, and dividing avoids multiplying the count. For
    // version 3 with a body of 20 bytes, (20 - 4) / 8 allows 2 entries; a count of 3 is truncated.
    if (body < zoom_bytes || count > (body - zoom_bytes) / ENTRY_BYTES) return error(Kind::Truncated);

    DecodedState state;
    state.entries.reserve(static_cast<std::size_t>(count));  // bounded by the blob's length
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = HEADER_BYTES + ENTRY_BYTES * k;
        // An id missing from the map is dropped without failing, so a blob that names a parameter
        // this table lacks still loads.
        if (const auto index = ids.index(get_u32(blob, at))) {
            state.entries.push_back(Entry{*index, get_f32(blob, at + 4)});
        }
    }
    // With 2 entries this is 12 + 16 = 28, where the zoom sits; the pair count follows at 32.
    const std::size_t after_entries = HEADER_BYTES + ENTRY_BYTES * static_cast<std::size_t>(count);
    if (version >= 2) {
        const float zoom = get_f32(blob, after_entries);
        // A non-finite zoom is only left out; the entries and pairs can still load.
        if (std::isfinite(zoom)) state.zoom = velloquine_host_native::zoom::nearest_zoom(zoom);
    }
    if (version >= 3) {
        auto ui = decode_ui(blob, after_entries + 4);
        if (auto* failed = std::get_if<DecodeError>(&ui)) return *failed;
        state.ui = std::move(std::get<std::vector<UiPair>>(ui));
    }
    return state;
}

UiResult decode_ui(std::span<const std::uint8_t> blob, std::size_t offset) {
    Reader in(blob, offset);
    const auto count = in.u32();
    if (!count) return error(DecodeError::Kind::Truncated);
    // One pair at a time: the count is not trusted with an allocation.
    std::vector<UiPair> pairs;
    // Each pair takes at least 4 bytes, its two u16 lengths, so a count larger than the blob can
    // hold ends as truncated once the bytes run out.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto key = in.text();
        if (!key) return error(DecodeError::Kind::Truncated);
        auto value = in.text();
        if (!value) return error(DecodeError::Kind::Truncated);
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

}  // namespace velloquine_clap::state
