/*
 * Renders a fixed half-second phrase through fresh engines and compares a hash of the output
 * samples with recorded ones, so that a change of a single bit in the sound shows up as a test
 * failure. For each patch and kernel choice, expect_as_recorded selects the kernels first, then
 * calls render_hash for the eight pairs of sample rate and block size. The position in RATES and
 * BLOCKS gives the position in a RECORDED row, so the three tables must change together. A patch
 * is matched to its row by name. The test also prints the rendered hashes in the syntax of a table
 * row when it fails.
 */
#include "lumintrope_engine_testing/render_identity.hpp"

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>

#include "lumintrope_engine/bridge.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope_engine_testing::render_identity {

namespace {

using lumintrope_engine::bridge::LumintropeEngine;
using lumintrope_engine::params::Global;
using tamrix_dsp::cpu::Path;
using velloquine_bridge::engine::TransportInfo;
using velloquine_bridge::note::NoteEvent;

// The order of RATES and BLOCKS is the order of the hashes in a RECORDED row, with rates as the
// outer index. Reordering either one compares renders with the wrong hashes.
constexpr std::array<float, 2> RATES = {44100.f, 48000.f};
constexpr std::array<std::size_t, 4> BLOCKS = {1, 64, 256, 1000};
// A lower bound, as render_hash plays whole blocks: 22050 frames at 44.1 kHz become 23 blocks of
// 1000, so 23000 frames are hashed, while 24000 frames at 48 kHz fit 24 such blocks exactly.
constexpr double PHRASE_SECONDS = 0.5;
constexpr std::uint32_t OSC1_MORPH = 64 + 2;

// Overrides laid over the default values, as pairs of parameter id and value. engine_patches
// filters these ten by id to build the undriven variant, so a change here alters both heavy
// patches and their recorded hashes.
constexpr std::pair<std::uint32_t, float> WORST_CASE[] = {
    {Global::Width, 7.f},    {Global::StackPan, 0.8f}, {64 + 6, 0.4f},          {151 + 6, 0.4f},
    {Global::DynOn, 1.f},    {Global::DynDrive, 12.f}, {Global::PhaserOn, 1.f}, {Global::DelayOn, 1.f},
    {Global::ReverbOn, 1.f}, {Global::Limiter, 1.f},
};

// One timed event of the phrase: what happens `at` seconds in.
struct Cue {
    // Seconds rather than frames, so one phrase serves both rates: 0.04 is frame 1764 at 44.1 kHz
    // and 1920 at 48 kHz.
    double at;
    // A plain function pointer, to which lambdas without captures convert, so PHRASE can be a
    // compile-time constant. The transport comes by reference because a cue may change it for the
    // blocks that follow.
    void (*apply)(LumintropeEngine&, TransportInfo&);
};

void on(LumintropeEngine& e, std::uint8_t key, float velocity) { e.note(NoteEvent::note_on(0, key, velocity)); }
void off(LumintropeEngine& e, std::uint8_t key) { e.note(NoteEvent::note_off(0, key, 0.f)); }

// Must stay sorted by time: render_hash walks it with a single index and stops at the first cue
// that is not yet due, so a cue listed too late in the table would be played late.
constexpr Cue PHRASE[] = {
    {0.00,
     [](LumintropeEngine& e, TransportInfo&) {
         // Due at frame 0, so these keys are down before the first block is processed.
         on(e, 60, 0.8f);
         on(e, 64, 0.5f);
     }},
    {0.04,
     [](LumintropeEngine& e, TransportInfo&) {
         on(e, 67, 1.f);
         e.note(NoteEvent::raw_midi(0xB0, 1, 90));  // mod wheel
     }},
    {0.08,
     [](LumintropeEngine& e, TransportInfo& t) {
         // The two bend values agree: 12288 lies 4096 above the 14-bit centre of 8192, half of the
         // upward range, which is 0.5.
         e.note(NoteEvent::pitch_bend(0, 12288, 0.5f));
         // Parameters move here while notes sound, so the recorded hashes also cover changes made
         // in mid-phrase.
         e.set_param(OSC1_MORPH, 0.7f);
         e.set_param(Global::ReverbMix, 0.45f);
         // Stays at 97 for the rest of the render, since the transport outlives the block loop.
         t.tempo = 97.0;
     }},
    {0.12,
     [](LumintropeEngine& e, TransportInfo&) {
         // A release and a new key in the same cue, with no samples rendered between them.
         off(e, 60);
         on(e, 48, 0.7f);
     }},
    {0.16,
     [](LumintropeEngine& e, TransportInfo&) {
         // The pedal goes down before the key is released, so this release, and those of 67 and 48
         // in the next cue, arrive while it is held. The cue at 0.22 lifts it again.
         e.note(NoteEvent::raw_midi(0xB0, 64, 127));  // pedal down
         off(e, 64);
     }},
    {0.20,
     [](LumintropeEngine& e, TransportInfo&) {
         off(e, 67);
         off(e, 48);
     }},
    {0.22, [](LumintropeEngine& e, TransportInfo&) { e.note(NoteEvent::raw_midi(0xB0, 64, 0)); }},
    {0.24, [](LumintropeEngine& e, TransportInfo&) { on(e, 72, 0.9f); }},
    {0.36, [](LumintropeEngine& e, TransportInfo&) { off(e, 72); }},
};

// FNV-1a over the bit patterns of the samples, left before right at each frame.
struct Hash {
    // The standard 64-bit FNV offset basis; the multiplier in add is the matching prime. Other
    // values would invalidate the whole RECORDED table.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Hashes the bits and not the value, so even 0 and -0 count as different. Shifts take the
    // lowest byte first, which gives the same hash whatever the byte order of the processor.
    void add(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k) {
            // FNV-1a mixes the byte in before it multiplies; swapping the two steps would give the
            // older FNV-1 and other hashes.
            h ^= (bits >> (8 * k)) & 0xFF;
            // Unsigned arithmetic wraps modulo 2^64, as the hash intends.
            h *= 0x100000001b3ULL;
        }
    }
};

// Plays the phrase as a host would: each cue lands before the first block that starts at
// or after its time, the transport and the telemetry are taken every block.
std::uint64_t render_hash(const Patch& patch, float rate, std::size_t block) {
    // A new engine for each call, so no state passes from one rate or block size to the next.
    LumintropeEngine e = LumintropeEngine::make(rate).value();
    auto values = lumintrope_engine::params::default_values();
    // Ids index the table directly, so each must be below its size. If an id occurs twice, the
    // later value wins.
    for (const auto& [id, v] : patch.values) values[id] = v;
    // Sends the whole table and not just the overrides, so the render rests on default_values and
    // the patch rather than on what the engine starts with.
    for (std::uint32_t id = 0; id < values.size(); ++id) e.set_param(id, values[id]);
    e.reset();
    // Keys 40, 43, 46 and so on up to 85. They include 64 and 67, which the phrase strikes again
    // and later releases; the other fourteen get no note-off during the render.
    if (patch.sixteen_keys)
        for (std::uint8_t k = 0; k < 16; ++k) on(e, static_cast<std::uint8_t>(40 + 3 * k), 0.8f);

    const auto total = static_cast<std::size_t>(PHRASE_SECONDS * rate);
    std::vector<float> left(block), right(block);
    // Views into the two vectors, which must therefore keep their size and storage for the whole
    // loop.
    const std::span<float> channels[] = {left, right};
    TransportInfo transport;
    transport.playing = true;
    std::size_t next_cue = 0;
    Hash hash;
    for (std::size_t done = 0; done < total; done += block) {
        // A loop and not a single test, because one block may span several cues: the shortest gap,
        // 0.02 s, is 882 frames at 44.1 kHz, less than a block of 1000. Larger blocks delay a cue:
        // the one at 0.04 s, frame 1764, lands at frame 1792 with blocks of 64 and at 2000 with
        // blocks of 1000. Hence the hashes may differ by block size.
        while (next_cue < std::size(PHRASE) && static_cast<double>(done) >= PHRASE[next_cue].at * rate)
            PHRASE[next_cue++].apply(e, transport);
        // After the cues, so that a tempo they set reaches the engine before the block they land
        // on is processed.
        e.transport(transport);
        e.process(channels);
        // Both sinks discard what they receive: the telemetry is drained as part of the call
        // pattern, but only samples enter the hash.
        e.values(velloquine_bridge::engine::ValuesSink([](std::size_t, float) {}));
        e.frame(velloquine_bridge::engine::FrameSink([](std::span<const float>) {}));
        // Takes the full block even where the last one runs past `total`, so the number of hashed
        // frames depends on the block size.
        for (std::size_t i = 0; i < block; ++i) {
            hash.add(left[i]);
            hash.add(right[i]);
        }
    }
    return hash.h;
}

// Recorded from the engine before the speed work: per patch, 44.1 kHz then 48 kHz, each
// at blocks of 1, 64, 256 and 1000.
struct Recorded {
    // Compared exactly with Patch::name, including case: "Init" and "initial" are separate rows,
    // though they hold the same hashes.
    const char* name;
    // The size follows RATES and BLOCKS. After one of them grows, a row that was not extended
    // still compiles, because the missing hashes are filled with 0, and then fails when compared.
    std::array<std::uint64_t, RATES.size() * BLOCKS.size()> hashes;
};

// In many rows the fifth and sixth hashes are equal: at 48 kHz the cue times fall on multiples of
// 64 frames (0.04 s is 1920, or 30 blocks), and 24000 frames are 375 whole blocks, so blocks of 1
// and of 64 get the same cues at the same frames.
constexpr Recorded RECORDED[] = {
    {"initial",
     {0x82027b88f56e117cULL, 0x479f9468379dff2cULL, 0xc39e600c0e8a0f80ULL, 0xba4999f937765295ULL, 0x2c25791de3e9d75fULL,
      0x2c25791de3e9d75fULL, 0x30350eb80b56eefbULL, 0xc3113081df0875f3ULL}},
    {"worst",
     {0x5a9b74788c44d7b6ULL, 0x01031210d822c18fULL, 0xacdfae430233c0e4ULL, 0x6d1525dafe80bc8eULL, 0x9a544712b847e981ULL,
      0x9a544712b847e981ULL, 0x3cda09921388d320ULL, 0xa673a696f2393491ULL}},
    // Added with the build for arm64, from all three x86-64 kernels alike, which give the
    // rows above: the heaviest patch without the one part that goes through the C
    // library's maths, so that other processors check it too.
    {"worst undriven",
     {0x521bd627ee6dce07ULL, 0x40440f4b50b8b9eaULL, 0x1465bfc2d77ff810ULL, 0xc42ce7b9ce7531efULL, 0xc1b6c0cca252e042ULL,
      0xc1b6c0cca252e042ULL, 0xe8bde298629c562aULL, 0x35b565c15cb097d4ULL}},
    {"Cellar Door",
     {0x04ce0c53b74cfc1cULL, 0x117afc61d17bcc9bULL, 0xecb5ea2dddd599d5ULL, 0x4b3d9735bd1fafe6ULL, 0xa4e0ee121c7c0d3fULL,
      0xa4e0ee121c7c0d3fULL, 0xd6c4afa0b3e9d9f8ULL, 0xdbddb3351dfdd126ULL}},
    {"Gristle",
     {0xe37c03d1176a33c9ULL, 0x0b3af84761dc44e5ULL, 0x0ee01aa672838899ULL, 0x55d1d053b0bd8e7dULL, 0xca5eb583aa33c9b1ULL,
      0xca5eb583aa33c9b1ULL, 0x6f37fd8d09395871ULL, 0x426b46c827f3e891ULL}},
    {"Iron Lung",
     {0x8a85d608fe0759fdULL, 0xa34404e5731e2115ULL, 0xb454dd19600936adULL, 0xa7b4aaf5ebc47309ULL, 0x6b2c59657dff9579ULL,
      0x6b2c59657dff9579ULL, 0xc2fa10414a4a077dULL, 0xa14857bf409ea1f5ULL}},
    {"Knuckle",
     {0x20db50d6b0c5690cULL, 0xddb8a1eb67505c7fULL, 0x6655389493bdcf5aULL, 0x7822397eca44db63ULL, 0xb347b6e186230249ULL,
      0xb347b6e186230249ULL, 0x78c610a56489d5f1ULL, 0xe32f2e9d4eba18ebULL}},
    {"Low Hum",
     {0xdabce480f5ba6f65ULL, 0xf03045925a3cdbfbULL, 0x1084bfc5c0fca705ULL, 0x935e79ba5ffdd17eULL, 0x03cace79b3eccfd9ULL,
      0x03cace79b3eccfd9ULL, 0xd2079f63a3e083e0ULL, 0x3ae5ea0842f14961ULL}},
    {"Pocket Sub",
     {0xc57c4a6709d1577dULL, 0x93ad3f2c12d49f59ULL, 0x52d1c5fc25b400d9ULL, 0xe3ea4daaa59fd3a9ULL, 0x83095a8180453735ULL,
      0xfaa5a759b52ff559ULL, 0xeb2d74dc1396788dULL, 0x189292fc111ed6a5ULL}},
    {"Rubber Floor",
     {0xe29a8e70aa2963b9ULL, 0xe3667802e4b19eddULL, 0x250cdcf5e37df591ULL, 0x58c97ee012e70e91ULL, 0x6af94591560b7155ULL,
      0x59e53cc84eb4d555ULL, 0x1d79f7680d1d7295ULL, 0x42567f94e21dd631ULL}},
    {"Tar Ribbon",
     {0xd876a9a6ed92a8e8ULL, 0xd7c2683a0546b09eULL, 0x9f9a4f04f5a6c418ULL, 0xb193dfe3f0ed8497ULL, 0xdea982a07b9fc5b2ULL,
      0xdea982a07b9fc5b2ULL, 0xe9afd66ae6caf8d6ULL, 0xcdd19ae3dd676474ULL}},
    {"Init",
     {0x82027b88f56e117cULL, 0x479f9468379dff2cULL, 0xc39e600c0e8a0f80ULL, 0xba4999f937765295ULL, 0x2c25791de3e9d75fULL,
      0x2c25791de3e9d75fULL, 0x30350eb80b56eefbULL, 0xc3113081df0875f3ULL}},
    {"Brass Tack",
     {0xbec41c00a7d0007aULL, 0x3d6b4a566636224cULL, 0x13c59dab01e8c3f2ULL, 0x9c5f296df61c9e8dULL, 0xf0361ec2db28cb3dULL,
      0xf0361ec2db28cb3dULL, 0x9f9b4b1b50c9aed9ULL, 0x40d038fa8554b5bbULL}},
    {"Felt Mallet",
     {0x600d8571b28198aeULL, 0xdeeb2cf4d8d57319ULL, 0xad6894c82d158ce2ULL, 0xa964ac85ccea6b46ULL, 0x679c02b899e69fe5ULL,
      0x679c02b899e69fe5ULL, 0x816de05b5dcfdfd0ULL, 0xb9adc66fcdcf1a19ULL}},
    {"Night Piano",
     {0xdfe3d8611085ddecULL, 0xdba0a8d9a62f75e4ULL, 0x424f2ab60a81b1ceULL, 0xc495e9bb840efeacULL, 0xa7099290a905d4a6ULL,
      0xa7099290a905d4a6ULL, 0xb5958e9f4a96cb27ULL, 0xfc84761ca9e849d3ULL}},
    {"Sprocket",
     {0x18c4a6a5bd164727ULL, 0x0ece854befe87e3cULL, 0x940d886af6199655ULL, 0x0663c19c35400d41ULL, 0x397eb9df2c7331b6ULL,
      0x397eb9df2c7331b6ULL, 0x999dec35fd962b9bULL, 0xa7e15cc62d750158ULL}},
    {"Toy Organ",
     {0x511b83c1346d48caULL, 0x9521afa9d3a757e1ULL, 0xe93a24a2ef815d1fULL, 0x8f80086b31fd7a77ULL, 0x5ad26c2027360760ULL,
      0x65abcacfbc45f4d8ULL, 0x856d32b8c12a66dfULL, 0x8a79daedc56effb5ULL}},
    {"Copper Wire",
     {0x810750c8272df1cdULL, 0x4f28a1d3f74255d3ULL, 0xd7d5cf4724278fd9ULL, 0xd398d0445c723e4fULL, 0xcd74bc419eb1d88fULL,
      0xcd74bc419eb1d88fULL, 0xe7de1ecd426c968bULL, 0x8fd4d12993ec7057ULL}},
    {"Glass Whistle",
     {0x5315b4df94835287ULL, 0xd0685d8347403c55ULL, 0xff8a5265315cfdddULL, 0x04fccec856b0923cULL, 0x1f44d9cbe17e61c2ULL,
      0x1f44d9cbe17e61c2ULL, 0xf22678305792b484ULL, 0x7ecd77ffb718ac19ULL}},
    {"Moth Wing",
     {0x78e1ffdd9fca0e61ULL, 0x2982ad171a3560a6ULL, 0x096de1ee4e53672aULL, 0xeb8f7903dc48fa67ULL, 0x498fc53e3b27110bULL,
      0x498fc53e3b27110bULL, 0x0b934c238de09a06ULL, 0xae1d10c55e70fd24ULL}},
    {"Sprung",
     {0x3f754339bf56975fULL, 0x561dc1825722e246ULL, 0x9bbea09bbe3898d6ULL, 0x27726b34eecb1b19ULL, 0x52dfd196f47946c0ULL,
      0x52dfd196f47946c0ULL, 0x7ce423a068578400ULL, 0x53baa92341568de4ULL}},
    {"Squarehead",
     {0xa3935c4286a3342eULL, 0xb3a8e39d57216241ULL, 0x00c3842718d34cbbULL, 0x48b01886a1914e8fULL, 0x6f8827d4263ecb44ULL,
      0x6f8827d4263ecb44ULL, 0x5795ba361802a9c9ULL, 0xb61707d416e2a98cULL}},
    {"Twin Engine",
     {0x0ebcd74a4a228250ULL, 0x78baf7b896338438ULL, 0x2645117affd5e755ULL, 0x4b4a7690cc7e2bc5ULL, 0xe120e3f7d0d0196bULL,
      0xe120e3f7d0d0196bULL, 0x61b20bd06550d978ULL, 0xb6d7f4c1e40636e1ULL}},
    {"Amber Glass",
     {0x8bae1a42457e55c6ULL, 0xbbd496e9f278e13dULL, 0x74fcf7e78b5947aaULL, 0xb73715bfa36dd801ULL, 0xda51938e8e71863aULL,
      0xda51938e8e71863aULL, 0xde2932913c7857deULL, 0xe44e801b14f4dca2ULL}},
    {"Frost Choir",
     {0x0638dbc03b059643ULL, 0x916c55c3db8cccc8ULL, 0xf43f1a5d43e7f0daULL, 0x9c697ad4970a4f46ULL, 0x7ec3bd02a7834bbdULL,
      0x7ec3bd02a7834bbdULL, 0x58d13cc908c9ae81ULL, 0xb3c100b7de171d9aULL}},
    {"Long Exposure",
     {0xe678bcab897c0965ULL, 0x6ce794b853fee5e7ULL, 0x0b05ef917e0f4eaeULL, 0xd6e99e32a3ba807dULL, 0xcb2c9987feff1917ULL,
      0xcb2c9987feff1917ULL, 0xa9608de57049cc86ULL, 0x84dc5e83332ab5bdULL}},
    {"Paper Lantern",
     {0x9d20a7d4ac106c82ULL, 0xbd2b2e2ff4bbe44cULL, 0xe4527a98a8d80504ULL, 0xf75dc4a519cc3017ULL, 0x6b1ad3498a2ffa4bULL,
      0x6b1ad3498a2ffa4bULL, 0xc4ed8a4148819b02ULL, 0x021eab2e26b1b7c3ULL}},
    {"Slow Tide",
     {0x5aabc6da05c08f46ULL, 0xafef0abe062f83a2ULL, 0x79f205332a2caf51ULL, 0x32f6d663c93f4b37ULL, 0xaf7b1ee030277536ULL,
      0xaf7b1ee030277536ULL, 0xd97cbbbe6e83c859ULL, 0xe42b933f8a57d24bULL}},
    {"Undertow",
     {0x33f4e95113a38e62ULL, 0x60aa6924501ae15aULL, 0x17c4803b637482deULL, 0x7d28323c31a2db74ULL, 0x84b43f68169bc6caULL,
      0x84b43f68169bc6caULL, 0x86d8378cff4fa579ULL, 0x2c8111fd30fbae37ULL}},
    {"Velvet Rope",
     {0xf214abc7cc80c116ULL, 0xde41a6a8d309c768ULL, 0x39f1e1ce9e107978ULL, 0x3c7494519dc59050ULL, 0xe7c624f3add6346cULL,
      0xe7c624f3add6346cULL, 0x2ae07a2e9d01f40aULL, 0x8c9376fcfc6fd056ULL}},
    {"Weathervane",
     {0x515f7af60b21ccfeULL, 0x8ffdb38733377836ULL, 0xdc34a6b91b011254ULL, 0x87442441a1435341ULL, 0xe26385f89ba7728aULL,
      0xe26385f89ba7728aULL, 0x044ceecec016a696ULL, 0xbd5eff49cc95d4e8ULL}},
    {"Clockwork",
     {0x59f89f47eea240bdULL, 0x0a6bd223705042f3ULL, 0xee2ad3b7d0ae102aULL, 0xf3ff061623c6e5d9ULL, 0x8b8fc5c7d1a58931ULL,
      0x8b8fc5c7d1a58931ULL, 0x9da55dd52bbaf054ULL, 0x2d1273d1c2f1a1efULL}},
    {"Ghost Engine",
     {0xaa500a4711cff275ULL, 0x2b88d6cccf01aa63ULL, 0xb75e4e3838a6418cULL, 0x0658b1d0d5144cd6ULL, 0x995ed686830b524eULL,
      0x995ed686830b524eULL, 0xfde7b4771dd929deULL, 0x71e34f2b402943bbULL}},
    {"Mercury",
     {0x13e97faccde9e8cbULL, 0x0d6772412af43f6fULL, 0x32f3b6602cc25d56ULL, 0x16c3ada7471f7ff8ULL, 0xbc019b7cf7848dd6ULL,
      0xbc019b7cf7848dd6ULL, 0x66bee042ab214e9fULL, 0xab4cf96dd34424b3ULL}},
    {"Signal Lost",
     {0x38b16ce71ddac090ULL, 0x7d24ac3c8c22df89ULL, 0x52558c98b8f52fd6ULL, 0xf361b53781dd6a67ULL, 0xf09b669f79b6b5e3ULL,
      0xf09b669f79b6b5e3ULL, 0xdca6dca2a5b7b66bULL, 0xe971d5c8c7df653aULL}},
    {"Static Garden",
     {0xdcb213d5ec7eb8aaULL, 0x2af2a263ea8cbbceULL, 0x947552582347c686ULL, 0xa852938719cafde6ULL, 0xd125c5af244c9ebfULL,
      0xd125c5af244c9ebfULL, 0x948faac1542ba96fULL, 0x5c08aacccf3f8761ULL}},
    {"Tin Rain",
     {0x962ae9cad8270c93ULL, 0xf81e6d4822b83ec3ULL, 0x6bbdab9fb1e047efULL, 0xb631120ec6d5c1ecULL, 0x114a152057042181ULL,
      0x114a152057042181ULL, 0x2ab0bba5b9b9e8beULL, 0x4cfc6c55c1d7a770ULL}},
};

// Chooses the kernels; false where the processor lacks them.
bool use(Kernels k) {
    // Avx512 is the Avx2 path with the AVX-512 switch on top; the other two kernels ask for that
    // switch to be off. If the first choice fails, the second is not made.
    return tamrix_dsp::cpu::choose(k == Kernels::Baseline ? Path::Baseline : Path::Avx2) &&
           tamrix_dsp::cpu::choose_avx512(k == Kernels::Avx512);
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup and prints the patch name where it would
// otherwise dump the object's bytes.
void PrintTo(const Patch& patch, std::ostream* os) { *os << patch.name; }

std::vector<Patch> engine_patches() {
    // The same sixteen held keys as "worst", but without the mark for library maths, so
    // expect_as_recorded does not skip it on other processors.
    Patch undriven{"worst undriven", {}, true};
    for (const auto& change : WORST_CASE)
        if (change.first != Global::DynDrive) undriven.values.push_back(change);
    // Each name here needs a row in RECORDED, or its test fails.
    return {{"initial", {}, false},
            {"worst", {std::begin(WORST_CASE), std::end(WORST_CASE)}, true, true},
            std::move(undriven)};
}

// GTEST_SKIP returns from this function only, so code that a test body places after the call would
// still run.
void RenderIdentity::expect_as_recorded() {
    const auto& [patch, kernels] = GetParam();
    // Must come before the first render, since it selects the kernels the engine is to run with.
    if (!use(kernels))
        GTEST_SKIP() << "this processor has no " << (kernels == Kernels::Avx512 ? "AVX-512" : "AVX2")
                     << ": its path is not tested here";
    // The macro is used as a value here, so it must be defined as 0 or 1 on every platform and not
    // merely left undefined.
    if (patch.library_maths && !TAMRIX_DSP_X86)
        GTEST_SKIP() << "the C library's tanhf and log1pf round differently here than on x86-64";
    // Stays null for a patch without a row. The renders still run, and the test then fails with
    // the complete row in its message, ready to be added to the table.
    const Recorded* recorded = nullptr;
    for (const Recorded& r : RECORDED)
        if (patch.name == r.name) recorded = &r;

    std::string now = "{\"" + patch.name + "\", {";
    bool same = recorded != nullptr;
    for (std::size_t r = 0; r < RATES.size(); ++r) {
        // The nesting, rates outside and blocks inside, writes the hashes into `now` in the order
        // in which a row stores them.
        for (std::size_t b = 0; b < BLOCKS.size(); ++b) {
            const std::uint64_t h = render_hash(patch, RATES[r], BLOCKS[b]);
            // Room to spare: "0x", 16 digits, "ULL, " and the terminator take 24 characters.
            char text[32];
            std::snprintf(text, sizeof text, "0x%016" PRIx64 "ULL, ", h);
            now += text;
            // For example, 48 kHz (r = 1) with blocks of 256 (b = 2) reads hash 1 × 4 + 2 = 6.
            if (recorded && recorded->hashes[r * BLOCKS.size() + b] != h) {
                same = false;
                // A non-fatal failure, so the remaining combinations are still rendered and the
                // printed row is complete.
                ADD_FAILURE() << patch.name << " at " << RATES[r] << " Hz, blocks of " << BLOCKS[b]
                              << ": the rendered samples changed";
            }
        }
    }
    now += "}},";
    EXPECT_TRUE(same) << "rendered now: " << now;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique:
// "Cellar Door" on the baseline kernels becomes "Cellar_Door_baseline". Two patch names that
// differ only in replaced characters would collide.
std::string param_name(const testing::TestParamInfo<Param>& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char c : std::get<0>(info.param).name) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    const Kernels k = std::get<1>(info.param);
    return name + (k == Kernels::Baseline ? "_baseline" : k == Kernels::Avx2 ? "_avx2" : "_avx512");
}

}  // namespace lumintrope_engine_testing::render_identity
