#include "lumintrope_host/wav.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/error.hpp"

namespace lumintrope_host::wav {

using base::result::failure;

namespace {

constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t CHANNELS = 2;
constexpr std::uint16_t BITS = 32;
constexpr std::uint32_t HEADER_BYTES = 44;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::uint32_t get_u32(const std::vector<std::uint8_t>& in, std::size_t at) {
    return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
           static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

std::uint16_t get_u16(const std::vector<std::uint8_t>& in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

std::string db_text(double db) {
    if (std::isinf(db) && db < 0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

}  // namespace

base::result::Status write_stereo_f32(const std::string& path, std::span<const float> left,
                                      std::span<const float> right, std::uint32_t rate) {
    base::error::check(left.size() == right.size(), "channels differ in length");
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(left.size()) * CHANNELS * sizeof(float);
    if (data_bytes > 0xFFFFFFFFull - HEADER_BYTES) return failure("the render is too long for a WAV file");

    std::vector<std::uint8_t> out;
    out.reserve(HEADER_BYTES + data_bytes);
    put_tag(out, "RIFF");
    put_u32(out, static_cast<std::uint32_t>(HEADER_BYTES - 8 + data_bytes));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, FORMAT_IEEE_FLOAT);
    put_u16(out, CHANNELS);
    put_u32(out, rate);
    put_u32(out, rate * CHANNELS * (BITS / 8));
    put_u16(out, CHANNELS * (BITS / 8));
    put_u16(out, BITS);
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_bytes));
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (float s : {left[i], right[i]}) {
            std::uint32_t bits;
            std::memcpy(&bits, &s, sizeof bits);
            put_u32(out, bits);
        }
    }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return failure("cannot write " + path);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) return failure("cannot write " + path);
    return base::result::ok();
}

base::result::Result<Stereo> read_stereo_f32(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return failure("cannot read " + path);
    const std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < HEADER_BYTES || std::memcmp(in.data(), "RIFF", 4) != 0 || std::memcmp(in.data() + 8, "WAVE", 4) != 0 ||
        std::memcmp(in.data() + 12, "fmt ", 4) != 0 || std::memcmp(in.data() + 36, "data", 4) != 0) {
        return failure(path + " is not a WAV file of this program");
    }
    if (get_u16(in, 20) != FORMAT_IEEE_FLOAT || get_u16(in, 22) != CHANNELS || get_u16(in, 34) != BITS) {
        return failure(path + " is not 32-bit float stereo");
    }
    const std::uint32_t data_bytes = get_u32(in, 40);
    if (in.size() != HEADER_BYTES + static_cast<std::size_t>(data_bytes) || data_bytes % 8 != 0) {
        return failure(path + " has a broken data chunk");
    }
    Stereo s;
    s.rate = get_u32(in, 24);
    const std::size_t frames = data_bytes / 8;
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::memcpy(&s.left[i], in.data() + HEADER_BYTES + 8 * i, 4);
        std::memcpy(&s.right[i], in.data() + HEADER_BYTES + 8 * i + 4, 4);
    }
    return s;
}

Levels levels(std::span<const float> left, std::span<const float> right) {
    double peak = 0.0;
    double sum = 0.0;
    std::size_t n = 0;
    for (auto channel : {left, right}) {
        for (float s : channel) {
            const double a = std::fabs(static_cast<double>(s));
            if (a > peak) peak = a;
            sum += a * a;
            ++n;
        }
    }
    const double rms = n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
    const double neg_inf = -INFINITY;
    return Levels{peak > 0.0 ? 20.0 * std::log10(peak) : neg_inf, rms > 0.0 ? 20.0 * std::log10(rms) : neg_inf};
}

std::string levels_line(const Levels& l) {
    return "peak_dbfs=" + db_text(l.peak_dbfs) + " rms_dbfs=" + db_text(l.rms_dbfs);
}

}  // namespace lumintrope_host::wav
