#include "lumintrope/random.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "lumintrope/params.hpp"
#include "velloquine/random/names.hpp"

namespace {

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : lumintrope::PARAMS) v.push_back(spec.default_value);
    return v;
}

std::uint64_t digest(const std::vector<float>& values) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 61) continue;
        unsigned char b[4];
        std::memcpy(b, &values[i], 4);
        for (unsigned char c : b) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

TEST(Probe, Golden) {
    for (std::uint32_t seed : {8u, 6u, 10u, 0u, 1u, 9u, 4u, 2u, 21u}) {
        auto rng = velloquine::random::Seed{seed}.rng();
        const auto f = static_cast<std::uint8_t>(rng.next() % 9);
        const auto v = lumintrope::random::build(f, rng, defaults());
        const auto name = velloquine::random::names::name(rng);
        std::printf("%u %s %s seed=%.0f pts=%g mode=%g l2=%.9g rev=%g del=%g ph=%g vol=%.3f %016llx\n", seed,
                    std::string(lumintrope::random::FLAVOURS[f].name).c_str(), name.c_str(), v[63], v[75], v[27],
                    v[151], v[56], v[48], v[42], v[61], static_cast<unsigned long long>(digest(v)));
    }
}

}  // namespace
