#pragma once
// Auditioning a preset: a short musical phrase suited to its category, played through
// the engine and its effects offline, and the figures a sound designer reads off the
// result (levels, brightness, how soon it speaks). Used by the preset tests and by the
// preset design tool.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumintrope_plugin::audition {

struct Note {
    double on = 0.0;  // seconds
    std::uint8_t key = 60;
    float velocity = 0.8f;
    double off = 0.0;  // seconds
};

struct Phrase {
    std::vector<Note> notes;
    double seconds = 0.0;  // the whole render, tail included; with `until_quiet`, the most it may last
    // Ends the render once the sound has died away after the last note off (below
    // QUIET_DBFS on both channels for QUIET_SECONDS), and fades a take still sounding at
    // `seconds` out over its last FADE_SECONDS: a file never stops mid-note with a click.
    bool until_quiet = false;
};

inline constexpr double QUIET_DBFS = -90.0;
inline constexpr double QUIET_SECONDS = 0.05;
inline constexpr double FADE_SECONDS = 0.02;  // linear, to exactly 0 at the last sample
// The longest a full phrase rings on after its last note off, and the words the tools
// print for a take faded out there.
inline constexpr double MAX_TAIL_SECONDS = 12.0;
inline constexpr const char* CUT_NOTE = "cut at the 12 s cap";

// How much of a phrase: the full one for listening, or a brief one for checks (still
// held past the sound's attack).
enum class Length : std::uint8_t { Full, Brief };

// A bass line, chords for keys (and "Init"), a melody for leads with overlapping notes for
// legato, two chords held past the amp attack for pads, a held cluster for textures.
// `values` are the preset's parameter values (the amp attack shapes the holds). A full
// phrase rings on `until_quiet`, at most MAX_TAIL_SECONDS; a brief one has a short fixed
// tail.
Phrase phrase_for(std::string_view category, std::span<const float> values, Length length);

struct Take {
    std::vector<float> left, right;
    float rate = 48000.f;
    bool cut = false;  // of an `until_quiet` phrase: still sounding at its end, so faded out
};

// The phrase through a fresh engine loaded with `values` (one per parameter, in id order).
// An `until_quiet` phrase is rendered no further than its quiet end, and the take ended
// as `finish` ends it.
Take render(std::span<const float> values, const Phrase& phrase, float rate);

// Ends a take of an `until_quiet` phrase played elsewhere (through a host) to the
// phrase's whole length the way `render` ends its own: cut after the first QUIET_SECONDS
// of quiet from the last note off on, or, with none, faded out and marked `cut`. The same
// samples give the same take. Takes of other phrases are left as they are.
void finish(Take& take, const Phrase& phrase);

struct Summary {
    double peak_dbfs = 0.0;          // the whole take
    double rms_dbfs = 0.0;           // from the first note on to the last note off
    double centroid_hz = 0.0;        // magnitude-weighted mean frequency over the same span
    double early_centroid_hz = 0.0;  // over the first 0.15 s from the first note on
    double late_centroid_hz = 0.0;   // over the last 0.4 s before the last note off
    double first_60_s = -1.0;        // from the first note on to the first sample above −60 dBFS; −1: never
    double first_100_s = -1.0;       // the same above −100 dBFS
    bool finite = true;              // no NaN or infinite sample
};

Summary summarize(const Take& take, const Phrase& phrase);

}  // namespace lumintrope_plugin::audition
