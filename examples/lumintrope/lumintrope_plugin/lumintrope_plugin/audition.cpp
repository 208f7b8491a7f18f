/*
 * Plays a short phrase suited to a sound's category through the engine offline and measures the
 * result. phrase_for picks the notes and the length, render feeds them to a new engine and
 * collects stereo samples, and summarize reports level, onset and spectral centroid. The same
 * phrase has to be handed to render and summarize, because its first start and last release mark
 * the measured span. Takes of phrases that run until quiet are trimmed or faded by finish, which
 * render calls as its last step.
 */
#include "lumintrope_plugin/audition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "base/wav.hpp"
#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope_plugin::audition {
namespace {

namespace params = lumintrope_engine::params;
using lumintrope_engine::bridge::LumintropeEngine;
using lumintrope_engine::bridge::NoteEvent;

// Serves as an index into the value list too, since render gives each value the parameter id equal
// to its position.
constexpr std::uint32_t AMP_ATTACK_ID = 0;
constexpr std::size_t PIECE = 1024;
constexpr std::size_t FFT_SIZE = 2048;
constexpr double TEMPO = 120.0;
constexpr double EARLY_SECONDS = 0.15;
constexpr double LATE_SECONDS = 0.4;

void chord(Phrase& p, double on, double off, std::initializer_list<int> keys, float velocity) {
    double at = on;
    // Keys start 10 ms apart but share one release time, so a five-key chord is complete 40 ms
    // after `on`, and `off` has to lie beyond that.
    for (const int k : keys) {
        p.notes.push_back({at, static_cast<std::uint8_t>(k), velocity, off});
        at += 0.01;  // a hand, not a machine
    }
}

double last_off(const Phrase& p) {
    double end = 0.0;
    for (const Note& n : p.notes) end = std::max(end, n.off);
    return end;
}

double first_on(const Phrase& p) {
    double start = p.notes.empty() ? 0.0 : p.notes.front().on;
    for (const Note& n : p.notes) start = std::min(start, n.on);
    return start;
}

std::uint64_t position(double seconds, float rate) {
    return base::numeric::to_u64(std::round(seconds * static_cast<double>(rate)));
}

// Finds the first QUIET_SECONDS of quiet on both channels from a start sample on, looking
// at a take a piece at a time as it grows; the answer depends only on the samples.
class QuietWatch {
public:
    // At least one sample is needed: with 0, a loud first sample would reset the run to 0 and
    // match at once. The limit turns decibels into amplitude; -60 would give 0.001.
    QuietWatch(std::uint64_t start, float rate)
        : next_(start),
          needed_(std::max<std::uint64_t>(1, position(QUIET_SECONDS, rate))),
          limit_(std::pow(10.0, QUIET_DBFS / 20.0)) {}

    // Looks at the samples up to `to`; once the quiet run is there, one past its last sample.
    std::optional<std::size_t> look(const Take& take, std::size_t to) {
        // next_ survives between calls, so a growing take is scanned only once, and `to` may not
        // exceed either channel's length. With needed_ = 3, a loud sample 100 and quiet ones 101
        // to 103 give the end 104. A NaN fails the comparison and so counts as sound.
        for (; !end_ && next_ < to; ++next_) {
            const bool quiet = std::abs(static_cast<double>(take.left[next_])) < limit_ &&
                               std::abs(static_cast<double>(take.right[next_])) < limit_;
            run_ = quiet ? run_ + 1 : 0;
            if (run_ == needed_) end_ = next_ + 1;
        }
        return end_;
    }

private:
    std::uint64_t next_;
    std::uint64_t needed_;
    double limit_;
    std::uint64_t run_ = 0;
    std::optional<std::size_t> end_;
};

struct Event {
    std::uint64_t at = 0;
    bool on = false;
    std::uint8_t key = 0;
    float velocity = 0.f;
};

// In-place radix-2 transform of a power-of-two length.
void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    // j counts in step with i but with its bits reversed, carrying from the top bit down. For n =
    // 8 it runs 0, 4, 2, 6, 1, 5, 3, 7; swapping only when i < j keeps a pair from being swapped
    // back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::acos(-1.0) / static_cast<double>(len);
        const std::complex<double> w_len(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = x[i + k];
                const auto v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

// Magnitude-weighted mean frequency of the mid signal over samples [from, to): Hann
// frames wholly inside the span, half overlapping, each at most FFT_SIZE long (a shorter
// span is one frame of its own length, zero-padded after its window); 0 for silence.
double centroid(const Take& take, std::size_t from, std::size_t to) {
    const std::size_t m = std::min(FFT_SIZE, to > from ? to - from : 0);
    // Also keeps the frame loop below moving: for m = 1 the hop m / 2 would be 0.
    if (m < 2) return 0.0;
    std::vector<double> window(m);
    for (std::size_t i = 0; i < m; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::acos(-1.0) * static_cast<double>(i) / static_cast<double>(m));
    std::vector<std::complex<double>> frame(FFT_SIZE);
    double weighted = 0.0, total = 0.0;
    // With 5000 samples, m is 2048 and the hop 1024, so frames start at 0, 1024 and 2048 past
    // `from`; the last 904 samples fill no further frame.
    for (std::size_t start = from; start + m <= to; start += m / 2) {
        for (std::size_t i = 0; i < FFT_SIZE; ++i) {
            const double mid =
                i < m ? 0.5 * (static_cast<double>(take.left[start + i]) + take.right[start + i]) * window[i] : 0.0;
            frame[i] = {mid, 0.0};
        }
        fft(frame);
        // Skips the constant part at bin 0 and the mirrored upper half. Bin k stands for k x rate
        // / 2048, about 23.4 Hz per bin at 48 kHz.
        for (std::size_t k = 1; k < FFT_SIZE / 2; ++k) {
            const double mag = std::abs(frame[k]);
            weighted += mag * static_cast<double>(k) * take.rate / FFT_SIZE;
            total += mag;
        }
    }
    return total > 0.0 ? weighted / total : 0.0;
}

}  // namespace

Phrase phrase_for(std::string_view category, std::span<const float> values, Length length) {
    base::error::check(values.size() == params::PARAM_COUNT, "one value per parameter");
    const bool full = length == Length::Full;
    const double attack = values[AMP_ATTACK_ID];
    Phrase p;
    double brief_tail = 0.5;
    if (category == "Bass") {
        p.notes = {{0.0, 36, 0.9f, 0.35}, {0.4, 36, 0.55f, 0.6}, {0.65, 43, 0.8f, 1.0}, {1.05, 41, 0.7f, 1.4}};
        if (full) {
            // The last two overlap: a legato step for a solo bass.
            p.notes.insert(p.notes.end(),
                           {{1.45, 38, 0.9f, 1.7}, {1.75, 36, 0.8f, 2.6}, {2.7, 43, 0.8f, 3.3}, {3.1, 45, 0.7f, 3.6}});
        }
    } else if (category == "Lead") {
        p.notes = {{0.0, 72, 0.8f, 0.45}, {0.4, 74, 0.7f, 0.7}, {0.7, 76, 0.9f, 1.0}, {1.0, 79, 0.8f, 1.9}};
        if (full) {
            p.notes.back().off = 2.2;
            p.notes.insert(p.notes.end(), {{2.3, 77, 0.6f, 2.6}, {2.55, 76, 0.8f, 3.0}, {3.0, 72, 0.9f, 4.0}});
        }
    } else if (category == "Pad") {
        // A slow attack stretches the chord so that it is held past its rise: with an attack of 2
        // s the brief hold is max(1.2, 2.8) = 2.8 s and the full one max(3.0, 3.5) = 3.5 s.
        const double hold = std::max(full ? 3.0 : 1.2, attack + (full ? 1.5 : 0.8));
        chord(p, 0.0, hold, {48, 55, 60, 64}, 0.8f);
        if (full) chord(p, hold + 0.1, 2.0 * hold + 0.1, {45, 52, 57, 60}, 0.8f);
        brief_tail = 0.3;
    } else if (category == "Texture") {
        const double hold = std::max(full ? 5.0 : 1.5, attack + (full ? 2.0 : 1.2));
        chord(p, 0.0, hold, {48, 55, 60, 62, 67}, 0.8f);
        brief_tail = 0.3;
    } else {  // Keys, Init
        chord(p, 0.0, full ? 1.4 : 1.0, {48, 60, 64, 67}, 0.8f);
        if (full) chord(p, 1.5, 2.9, {53, 60, 65, 69}, 0.5f);
    }
    // A full phrase is for listening: it rings on until the sound has died away.
    p.until_quiet = full;
    // For a full phrase this is only an upper limit, as render stops earlier once the quiet run is
    // found.
    p.seconds = last_off(p) + (full ? MAX_TAIL_SECONDS : brief_tail);
    return p;
}

Take render(std::span<const float> values, const Phrase& phrase, float rate) {
    base::error::check(values.size() == params::PARAM_COUNT, "one value per parameter");
    // As the plug-in activates it: built for the rate, given every value, reset.
    auto made = LumintropeEngine::make(rate);
    base::error::check(made.ok(), "audition: sample rate refused");
    auto engine = std::make_unique<LumintropeEngine>(std::move(made.value()));
    for (std::size_t id = 0; id < values.size(); ++id) engine->set_param(static_cast<std::uint32_t>(id), values[id]);
    engine->reset();
    lumintrope_engine::bridge::TransportInfo transport;
    transport.tempo = TEMPO;
    engine->transport(transport);

    std::vector<Event> events;
    for (const Note& n : phrase.notes) {
        events.push_back({position(n.on, rate), true, n.key, n.velocity});
        events.push_back({position(n.off, rate), false, n.key, 0.f});
    }
    // Releases go before starts on the same sample, as in the lead phrase, where one note ends and
    // the next begins at 0.7 s. Stable sorting keeps simultaneous starts in phrase order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at != b.at) return a.at < b.at;
        return !a.on && b.on;
    });

    Take take;
    take.rate = rate;
    const std::uint64_t total = position(phrase.seconds, rate);
    take.left.assign(total, 0.f);
    take.right.assign(total, 0.f);
    std::size_t next = 0;
    std::uint64_t pos = 0;
    QuietWatch watch(position(last_off(phrase), rate), rate);
    while (pos < total) {
        while (next < events.size() && events[next].at <= pos) {
            const Event& e = events[next++];
            engine->note(e.on ? NoteEvent::note_on(0, e.key, e.velocity) : NoteEvent::note_off(0, e.key, 0.f));
        }
        std::uint64_t until = std::min<std::uint64_t>(pos + PIECE, total);
        // Stopping at the next event puts it on its exact sample. Events up to pos were sent
        // above, so the next one lies later and n is at least 1.
        if (next < events.size()) until = std::min(until, events[next].at);
        const std::size_t n = until - pos;
        const std::array<std::span<float>, 2> channels{std::span<float>(take.left).subspan(pos, n),
                                                       std::span<float>(take.right).subspan(pos, n)};
        engine->process(channels);
        pos = until;
        // What follows the quiet end would be cut off: not rendered at all.
        if (phrase.until_quiet && watch.look(take, pos)) break;
    }
    // After an early stop the rest of the buffers is still zeros at full length; finish repeats
    // the search over the same samples, finds the same end and trims there.
    finish(take, phrase);
    return take;
}

void finish(Take& take, const Phrase& phrase) {
    if (!phrase.until_quiet) return;
    const std::size_t len = std::min(take.left.size(), take.right.size());
    QuietWatch watch(position(last_off(phrase), take.rate), take.rate);
    const std::optional<std::size_t> end = watch.look(take, len);
    take.left.resize(end.value_or(len));
    take.right.resize(end.value_or(len));
    take.cut = !end;
    if (end) return;
    const std::size_t fade = std::min<std::size_t>(len, position(FADE_SECONDS, take.rate));
    // Gains fall evenly to exactly 0 on the last sample: a fade of 4 samples gives 0.75, 0.5,
    // 0.25, 0.
    for (std::size_t k = 0; k < fade; ++k) {
        const float gain = static_cast<float>(fade - 1 - k) / static_cast<float>(fade);
        take.left[len - fade + k] *= gain;
        take.right[len - fade + k] *= gain;
    }
}

Summary summarize(const Take& take, const Phrase& phrase) {
    Summary s;
    const std::size_t len = std::min(take.left.size(), take.right.size());
    for (std::size_t i = 0; i < len; ++i) {
        if (!std::isfinite(take.left[i]) || !std::isfinite(take.right[i])) s.finite = false;
    }
    s.peak_dbfs = base::wav::peak_dbfs(take.left, take.right);

    const std::size_t from = std::min<std::size_t>(position(first_on(phrase), take.rate), len);
    // Clamped so that from <= to <= len; otherwise the unsigned to - from could wrap for a take
    // shorter than its phrase.
    const std::size_t to = std::max(from, std::min<std::size_t>(position(last_off(phrase), take.rate), len));
    s.rms_dbfs = base::wav::rms_dbfs(std::span<const float>(take.left).subspan(from, to - from),
                                     std::span<const float>(take.right).subspan(from, to - from));

    // Time counts from the first note; -1 marks a level that is never passed, as 0 is a valid
    // answer.
    auto first_above = [&](double dbfs) {
        const double limit = std::pow(10.0, dbfs / 20.0);
        for (std::size_t i = from; i < len; ++i) {
            if (std::abs(take.left[i]) > limit || std::abs(take.right[i]) > limit)
                return static_cast<double>(i - from) / static_cast<double>(take.rate);
        }
        return -1.0;
    };
    s.first_60_s = first_above(-60.0);
    s.first_100_s = first_above(-100.0);

    s.centroid_hz = centroid(take, from, to);
    const auto early = static_cast<std::size_t>(EARLY_SECONDS * take.rate);
    const auto late = static_cast<std::size_t>(LATE_SECONDS * take.rate);
    // The early window is limited by the take's end, not by the last release. The late one covers
    // the final 0.4 s before that release, or the whole span when that is no longer than 0.4 s,
    // which also keeps to - late from wrapping.
    s.early_centroid_hz = centroid(take, from, std::min(len, from + early));
    s.late_centroid_hz = centroid(take, to > from + late ? to - late : from, to);
    return s;
}

}  // namespace lumintrope_plugin::audition
