/*
 * Joins one random adjective and one noun; the adjective is drawn first, so swapping the two draws
 * would change the name a seed gives.
 */
#include "velloquine/random/names.hpp"

namespace velloquine::random::names {

std::string name(Rng& rng) {
    const std::string_view adjective = ADJECTIVES[rng.next() % ADJECTIVES.size()];
    const std::string_view noun = NOUNS[rng.next() % NOUNS.size()];
    std::string text;
    text.reserve(adjective.size() + 1 + noun.size());
    text.append(adjective).append(" ").append(noun);
    return text;
}

}  // namespace velloquine::random::names
