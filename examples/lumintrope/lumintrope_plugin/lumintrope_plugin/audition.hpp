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
    double seconds = 0.0;  // the whole render, tail included
};

// How much of a phrase: the full one for listening, or a brief one for checks (still
// held past the sound's attack).
enum class Length : std::uint8_t { Full, Brief };

// A bass line, chords for keys (and "Init"), a melody for leads with overlapping notes for
// legato, two chords held past the amp attack for pads, a held cluster for textures.
// `values` are the preset's parameter values (the amp attack and release shape the holds).
Phrase phrase_for(std::string_view category, std::span<const float> values, Length length);

struct Take {
    std::vector<float> left, right;
    float rate = 48000.f;
};

// The phrase through a fresh engine loaded with `values` (one per parameter, in id order).
Take render(std::span<const float> values, const Phrase& phrase, float rate);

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
