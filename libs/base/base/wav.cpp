#include "base/wav.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "base/error.hpp"
#include "base/numeric.hpp"

namespace base::wav {

namespace {

constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t CHANNELS = 2;
constexpr std::uint16_t BITS = 32;
constexpr std::uint32_t FRAME_BYTES = CHANNELS * BITS / 8;
// RIFF size field up to "data" payload: "WAVE" + fmt (8 + 18) + fact (8 + 4) + data header (8).
constexpr std::uint32_t HEADER_AFTER_RIFF = 4 + 26 + 12 + 8;
constexpr std::uint32_t FILE_HEADER = 8 + HEADER_AFTER_RIFF;

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t((v >> shift) & 0xFF));
}

double to_db(double amplitude_squared) {
    if (!(amplitude_squared > 0.0)) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(amplitude_squared);
}

struct Sums {
    double peak = 0.0;
    double squares = 0.0;
    std::size_t count = 0;
    void add(std::span<const float> samples) {
        for (float s : samples) {
            if (s != s) continue;
            const double a = std::fabs(double(s));
            peak = numeric::max(peak, a);
            squares += a * a;
            ++count;
        }
    }
};

}  // namespace

result::Result<std::vector<std::uint8_t>> encode_stereo(std::span<const float> left,
                                                         std::span<const float> right,
                                                         std::uint32_t sample_rate) {
    error::check(left.size() == right.size(), "stereo channels differ in length");
    const std::uint64_t data_bytes = std::uint64_t{left.size()} * FRAME_BYTES;
    if (data_bytes > std::numeric_limits<std::uint32_t>::max() - FILE_HEADER) {
        return result::failure("audio too long for a WAV file");
    }
    if (sample_rate == 0 || sample_rate > std::numeric_limits<std::uint32_t>::max() / FRAME_BYTES) {
        return result::failure("sample rate out of range for a WAV file");
    }
    const auto frames = std::uint32_t(left.size());
    std::vector<std::uint8_t> out;
    out.reserve(FILE_HEADER + std::size_t(data_bytes));
    put_tag(out, "RIFF");
    put_u32(out, HEADER_AFTER_RIFF + std::uint32_t(data_bytes));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 18);
    put_u16(out, FORMAT_IEEE_FLOAT);
    put_u16(out, CHANNELS);
    put_u32(out, sample_rate);
    put_u32(out, sample_rate * FRAME_BYTES);  // bytes per second
    put_u16(out, FRAME_BYTES);                // block align
    put_u16(out, BITS);
    put_u16(out, 0);  // no extension bytes
    // Files in a format other than integer PCM carry their frame count.
    put_tag(out, "fact");
    put_u32(out, 4);
    put_u32(out, frames);
    put_tag(out, "data");
    put_u32(out, std::uint32_t(data_bytes));
    for (std::size_t i = 0; i < left.size(); ++i) {
        put_u32(out, std::bit_cast<std::uint32_t>(left[i]));
        put_u32(out, std::bit_cast<std::uint32_t>(right[i]));
    }
    return out;
}

result::Status write_stereo(const std::string& path, std::span<const float> left,
                            std::span<const float> right, std::uint32_t sample_rate) {
    auto bytes = encode_stereo(left, right, sample_rate);
    if (!bytes) return result::failure(bytes.message());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return result::failure("cannot open " + path + " for writing");
    const auto& data = bytes.value();
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    file.close();
    if (!file) return result::failure("cannot write " + path);
    return result::ok();
}

double peak_dbfs(std::span<const float> samples) { return peak_dbfs(samples, {}); }
double rms_dbfs(std::span<const float> samples) { return rms_dbfs(samples, {}); }

double peak_dbfs(std::span<const float> left, std::span<const float> right) {
    Sums s;
    s.add(left);
    s.add(right);
    return to_db(s.peak * s.peak);
}

double rms_dbfs(std::span<const float> left, std::span<const float> right) {
    Sums s;
    s.add(left);
    s.add(right);
    return s.count == 0 ? to_db(0.0) : to_db(s.squares / double(s.count));
}

std::string format_dbfs(double db) {
    if (std::isinf(db) && db < 0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

}  // namespace base::wav
