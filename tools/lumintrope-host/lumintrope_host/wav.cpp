/*
 * Stores stereo float audio through base::wav, loads such files back into one vector per channel,
 * and turns samples into peak and RMS levels. The reader takes the whole file into memory and
 * walks its chunks from byte 12; the format must come before the data, and the data chunk ends the
 * walk. Problems come back as failures that quote the path. The one-shot levels function feeds a
 * LevelMeter, so it shares its arithmetic with callers that measure block by block.
 */
#include "lumintrope_host/wav.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/quote.hpp"
#include "base/wav.hpp"

namespace lumintrope_host::wav {

using base::result::failure;

namespace {

constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t CHANNELS = 2;
constexpr std::uint16_t BITS = 32;

// Builds the value from little-endian bytes whatever the machine's own order. The caller must
// already know that at + 3 lies inside the buffer.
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
    return base::wav::write_stereo(path, left, right, rate);
}

base::result::Result<Stereo> read_stereo_f32(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return failure("cannot read " + base::quote::quoted(path));
    const std::vector<std::uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size test comes first so that both comparisons stay inside the 12 header bytes.
    if (in.size() < 12 || std::memcmp(in.data(), "RIFF", 4) != 0 || std::memcmp(in.data() + 8, "WAVE", 4) != 0) {
        return failure(base::quote::quoted(path) + " is not a WAV file");
    }
    bool have_format = false;
    Stereo s;
    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::uint32_t size = get_u32(in, at + 4);
        const std::size_t body = at + 8;
        // Compares with the bytes left instead of adding size to body, so a huge size cannot wrap
        // around; the loop condition keeps body within the buffer.
        if (size > in.size() - body) return failure(base::quote::quoted(path) + " has a broken chunk");
        // A format chunk under 16 bytes is skipped like an unknown one, so the data chunk after it
        // is refused for lacking a format.
        if (std::memcmp(in.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (get_u16(in, body) != FORMAT_IEEE_FLOAT || get_u16(in, body + 2) != CHANNELS ||
                get_u16(in, body + 14) != BITS) {
                return failure(base::quote::quoted(path) + " is not 32-bit float stereo");
            }
            s.rate = get_u32(in, body + 4);
            have_format = true;
        } else if (std::memcmp(in.data() + at, "data", 4) == 0) {
            if (!have_format) return failure(base::quote::quoted(path) + " has its data before its format");
            // A frame is two 4-byte floats, left then right: 38400 bytes make 4800 frames.
            if (size % 8 != 0) return failure(base::quote::quoted(path) + " has a broken data chunk");
            const std::size_t frames = size / 8;
            s.left.resize(frames);
            s.right.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                std::memcpy(&s.left[i], in.data() + body + 8 * i, 4);
                std::memcpy(&s.right[i], in.data() + body + 8 * i + 4, 4);
            }
            return s;
        }
        at = body + size + (size % 2);  // chunks are padded to an even length
    }
    return failure(base::quote::quoted(path) + " has no data chunk");
}

void LevelMeter::add(std::span<const float> left, std::span<const float> right) {
    // Both channels go into one sum and one count, so 100 frames add 200 samples.
    for (auto channel : {left, right}) {
        for (float s : channel) {
            const double a = std::fabs(static_cast<double>(s));
            if (a > peak_) peak_ = a;
            sum_ += a * a;
            ++count_;
        }
    }
}

Levels LevelMeter::levels() const {
    // An empty meter gives an RMS of 0 instead of 0/0, and the zero tests below keep log10 away
    // from 0. An amplitude of 0.5 gives about -6.02 dB.
    const double rms = count_ == 0 ? 0.0 : std::sqrt(sum_ / static_cast<double>(count_));
    const double neg_inf = -INFINITY;
    return Levels{peak_ > 0.0 ? 20.0 * std::log10(peak_) : neg_inf, rms > 0.0 ? 20.0 * std::log10(rms) : neg_inf};
}

Levels levels(std::span<const float> left, std::span<const float> right) {
    LevelMeter meter;
    meter.add(left, right);
    return meter.levels();
}

std::string levels_line(const Levels& l) {
    return "peak_dbfs=" + db_text(l.peak_dbfs) + " rms_dbfs=" + db_text(l.rms_dbfs);
}

}  // namespace lumintrope_host::wav
