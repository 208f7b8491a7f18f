/*
 * Builds stereo float WAV data and measures sample levels. `encode_stereo` and `StereoWriter`
 * share `check_stereo`, `header` and `put_frames`, so both produce the same bytes, one in memory
 * and the other through an `OutFile`. A `StereoWriter` is made by `create`, fed by `write` until
 * the promised frames are in, and closed by `finish`; `write_stereo` runs that sequence with a
 * single block. The level functions gather a peak and a sum of squares in `Sums` and turn them
 * into dB with `to_db`, and `LevelMeter` carries the same totals from one block to the next.
 */
#include "base/wav.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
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

void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }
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
            // Only NaN differs from itself. Skipping it before `count` grows keeps it out of the
            // mean's divisor as well as the sum.
            if (s != s) continue;
            const double a = std::fabs(double(s));
            peak = numeric::max(peak, a);
            squares += a * a;
            ++count;
        }
    }
};

}  // namespace

result::Status check_stereo(std::uint64_t frames, std::uint32_t sample_rate) {
    // The bound is divided out rather than multiplying `frames`, which could overflow. With a
    // 58-byte header and 8 bytes per frame, at most 536870904 frames pass, and then the 32-bit
    // sums in `header` cannot wrap.
    if (frames > (std::numeric_limits<std::uint32_t>::max() - FILE_HEADER) / FRAME_BYTES) {
        return result::failure("audio too long for a WAV file");
    }
    // The header also stores the rate times `FRAME_BYTES` in 32 bits, so a rate above 536870911
    // would wrap there.
    if (sample_rate == 0 || sample_rate > std::numeric_limits<std::uint32_t>::max() / FRAME_BYTES) {
        return result::failure("sample rate out of range for a WAV file");
    }
    return result::ok();
}

namespace {

// Everything before the samples; the frame count has passed check_stereo.
std::vector<std::uint8_t> header(std::uint64_t frame_count, std::uint32_t sample_rate) {
    const auto frames = std::uint32_t(frame_count);
    const std::uint32_t data_bytes = frames * FRAME_BYTES;
    std::vector<std::uint8_t> out;
    out.reserve(FILE_HEADER);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 100 frames make 800 data bytes, 850
    // here and a file of 858 bytes.
    put_u32(out, HEADER_AFTER_RIFF + data_bytes);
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
    put_u32(out, data_bytes);
    return out;
}

// Reads `right` by the length of `left`, so callers must have checked that the two are equal.
void put_frames(std::vector<std::uint8_t>& out, std::span<const float> left, std::span<const float> right) {
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The float's bits go out through integer shifts, which fixes the byte order whatever the
        // host: 1.0f is 0x3F800000 and is written as 00 00 80 3F.
        put_u32(out, std::bit_cast<std::uint32_t>(left[i]));
        put_u32(out, std::bit_cast<std::uint32_t>(right[i]));
    }
}

}  // namespace

result::Result<std::vector<std::uint8_t>> encode_stereo(std::span<const float> left, std::span<const float> right,
                                                        std::uint32_t sample_rate) {
    error::check(left.size() == right.size(), "stereo channels differ in length");
    if (auto fits = check_stereo(left.size(), sample_rate); !fits) return result::failure(fits.message());
    std::vector<std::uint8_t> out = header(left.size(), sample_rate);
    out.reserve(FILE_HEADER + left.size() * FRAME_BYTES);
    put_frames(out, left, right);
    return out;
}

result::Status write_stereo(const std::string& path, std::span<const float> left, std::span<const float> right,
                            std::uint32_t sample_rate) {
    error::check(left.size() == right.size(), "stereo channels differ in length");
    auto writer = StereoWriter::create(path, left.size(), sample_rate);
    if (!writer) return result::failure(writer.message());
    if (auto w = writer.value().write(left, right); !w) return w;
    return writer.value().finish();
}

result::Result<StereoWriter> StereoWriter::create(const std::string& path, std::uint64_t frames,
                                                  std::uint32_t sample_rate) {
    // Checked before the output file is created, so a refused size or rate never touches the path.
    if (auto fits = check_stereo(frames, sample_rate); !fits) return result::failure(fits.message());
    auto file = out_file::OutFile::create(path);
    if (!file) return result::failure(file.message());
    StereoWriter writer(std::move(file.value()), frames);
    if (auto w = writer.file_.write(header(frames, sample_rate)); !w) return result::failure(w.message());
    return writer;
}

result::Status StereoWriter::write(std::span<const float> left, std::span<const float> right) {
    error::check(left.size() == right.size(), "stereo channels differ in length");
    // Because of this check `written_` cannot pass `frames_`, so the unsigned subtraction does not
    // wrap.
    error::check(left.size() <= frames_ - written_, "more frames than promised to the WAV file");
    // Clearing keeps the capacity, so later blocks of the same size or smaller reuse the buffer.
    scratch_.clear();
    put_frames(scratch_, left, right);
    // Counts the frames handed in, whether or not the file write below succeeds; the returned
    // status is what reports a failure.
    written_ += left.size();
    return file_.write(scratch_);
}

result::Status StereoWriter::finish() {
    error::check(written_ == frames_, "fewer frames than promised to the WAV file");
    return file_.commit();
}

// The empty second channel adds no samples, so one channel goes through the stereo code unchanged.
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
    // Samples of both channels are pooled before dividing: left {1, 0} and right {1, 0} give 2 / 4
    // = 0.5, about -3.01 dB.
    return s.count == 0 ? to_db(0.0) : to_db(s.squares / double(s.count));
}

// Peak and squares start from the stored totals and are written back, while `s.count` starts at
// zero and is therefore added. Storing it instead would lose the earlier blocks.
void LevelMeter::add(std::span<const float> left, std::span<const float> right) {
    Sums s;
    s.peak = peak_;
    s.squares = squares_;
    s.add(left);
    s.add(right);
    peak_ = s.peak;
    squares_ = s.squares;
    count_ += s.count;
}

double LevelMeter::peak_dbfs() const { return to_db(peak_ * peak_); }

double LevelMeter::rms_dbfs() const { return count_ == 0 ? to_db(0.0) : to_db(squares_ / double(count_)); }

std::string format_dbfs(double db) {
    if (std::isinf(db) && db < 0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

}  // namespace base::wav
