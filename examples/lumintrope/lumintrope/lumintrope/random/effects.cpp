/*
 * Adds effects to a sound by switching on at most two and filling in their settings. The one
 * public function picks without repeats and hands over to a setter for each effect; reverb and
 * delay scale partly with the amount, the phaser does not. The setters draw their values one
 * statement at a time, so the order of statements decides which draw lands where.
 */
#include "lumintrope/random/effects.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "lumintrope/random/shared.hpp"

namespace lumintrope::random::effects {

namespace {

using shared::expo;
using shared::G;
using shared::id;

enum Effect : std::uint8_t { Reverb = 0, Delay = 1, Phaser = 2 };

void reverb(Sound& s, float e) {
    s.set(id(G::ReverbOn), 1.f);
    // g_by nudges the amount before scaling it: at 0.7 the size lands between 0.69 and 0.81.
    s.g_by(id(G::ReverbSize), e, 0.4f, 0.9f);
    s.set(id(G::ReverbDecay), expo(1.5f, 7.0f, s.nudge(e)));
    s.set(id(G::ReverbDamp), s.uni(0.3f, 0.7f));
    s.g_by(id(G::ReverbMix), e, 0.12f, 0.4f);
}

void delay(Sound& s, float e) {
    s.set(id(G::DelayOn), 1.f);
    if (s.coin(0.8f)) {
        static constexpr std::array<std::string_view, 6> NAMES{"1/4", "1/4.", "1/8", "1/8.", "1/8T", "1/16"};
        // The picked item is a position in NAMES, so the two lists must keep the same order.
        static constexpr std::array<Choice, 6> DIVS{
            {{0, 0.2f}, {1, 0.15f}, {2, 0.2f}, {3, 0.25f}, {4, 0.1f}, {5, 0.1f}}};
        s.set(id(G::DelaySync), 1.f);
        s.set(id(G::DelayDivision), division(NAMES[s.pick(DIVS)]));
    } else {
        s.set(id(G::DelaySync), 0.f);
        s.set(id(G::DelayTime), s.uni(180.f, 600.f));
    }
    s.g_by(id(G::DelayFeedback), e, 0.2f, 0.5f);
    s.g_by(id(G::DelayMix), e, 0.1f, 0.3f);
    s.set(id(G::DelayPingPong), s.coin(0.4f) ? 1.f : 0.f);
    s.set(id(G::DelayColour), s.uni(-0.5f, 0.3f));
}

void phaser(Sound& s) {
    s.set(id(G::PhaserOn), 1.f);
    s.set(id(G::PhaserRate), s.uni(0.08f, 0.8f));
    s.set(id(G::PhaserDepth), s.uni(0.4f, 0.8f));
    s.set(id(G::PhaserFeedback), s.uni(-0.5f, 0.6f));
    s.set(id(G::PhaserMix), s.uni(0.3f, 0.5f));
}

}  // namespace

void add(Sound& s, const Flavour& f, float e) {
    if (e < 0.25f) return;
    // The entries stand in the order of the enum's values, because the picked item is used as an
    // index into this array below.
    std::array<Choice, 3> weights{{{Reverb, f.reverb_weight}, {Delay, f.delay_weight}, {Phaser, f.phaser_weight}}};
    const int passes = e >= 0.7f ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        bool any = false;
        for (const Choice& w : weights) any = any || w.weight > 0.f;
        // On the second pass the weights may all be zero, as with a flavour that weights one
        // effect only; pick is then not called.
        if (!any) return;
        const std::uint8_t chosen = s.pick(weights);
        switch (chosen) {
            case Reverb: reverb(s, e); break;
            case Delay: delay(s, e); break;
            default: phaser(s); break;
        }
        weights[chosen].weight = 0.f;
    }
}

}  // namespace lumintrope::random::effects
