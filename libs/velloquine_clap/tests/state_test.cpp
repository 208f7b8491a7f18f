/*
 * Checks the byte format of saved state, then the save and load of a whole instance built on it.
 * The first tests call encode, decode and decode_ui directly and compare against blobs put
 * together field by field. The handler tests go through Shell: a save gathers parameter values, UI
 * pairs and zoom from the instance, and a load decodes the blob, puts them back and tells the
 * host. The window journal they share is global, so a test that reads it clears it first.
 */
#include "velloquine_clap/state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lumintrope_host/host.hpp"
#include "shell_product.hpp"
#include "velloquine_clap_testing/state_blob.hpp"

namespace {

using velloquine_clap::params::ParamIds;
using velloquine_clap::state::decode;
using velloquine_clap::state::decode_ui;
using velloquine_clap::state::DecodedState;
using velloquine_clap::state::DecodeError;
using velloquine_clap::state::encode;
using velloquine_clap::state::UiPair;
using velloquine_model::param::ParamSpec;
using Kind = DecodeError::Kind;

// A NaN is unequal to itself, so values that may be NaN are compared through bits() and not with
// ==.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
// Also the largest 32-bit number, so the tests reuse it as an extreme version, entry count and
// pair count.
constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFu;

// Ids that differ from the table positions, so an id read as an index shows.
const std::array<ParamSpec, 3> SPECS{velloquine_clap_testing::spec("p", 40, -10.0f, 10.0f),
                                     velloquine_clap_testing::spec("p", 7, -10.0f, 10.0f),
                                     velloquine_clap_testing::spec("p", 1000, -10.0f, 10.0f)};

// Built once from SPECS, on first use: id 40 maps to index 0, 7 to 1 and 1000 to 2.
const ParamIds& ids() {
    static const ParamIds map = ParamIds::make(SPECS).value();
    return map;
}

// Comparing bit patterns lets a NaN match the same NaN and tells -0.0 from 0.0.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

using Blob = velloquine_clap_testing::StateBlob;

// On an error it records a test failure and answers an empty state, so the caller can go on
// without a null check. On success the reference points into r, so callers copy the state before
// the temporary result dies at the end of the statement.
const DecodedState& ok(const velloquine_clap::state::DecodeResult& r) {
    if (const auto* e = std::get_if<DecodeError>(&r)) ADD_FAILURE() << "decode failed: " << e->message();
    static const DecodedState none;
    const auto* s = std::get_if<DecodedState>(&r);
    return s != nullptr ? *s : none;
}

// Compares whole blobs, so a field that moves, changes width or changes order fails here even if
// decode was changed to match.
TEST(StateEncode, FieldsSitAtTheirOffsetsInTableOrder) {
    const std::array<float, 3> values{1.5f, -0.0f, NaN};
    const std::vector<UiPair> ui{{"page.0", "2"}, {"", "é"}};
    const auto blob = encode(SPECS, values, ui, 1.25f);

    // Twelve bytes of magic, version and count come first, then eight for each entry, four of zoom
    // and four of pair count. Each text has a two-byte length in front, and an empty one is just
    // that length. With the two pairs this makes 12 + 24 + 4 + 4 + 17 = 61 bytes.
    const auto expected = Blob{}
                              .header(3, 3)
                              .entry(40, 1.5f)
                              .entry(7, -0.0f)
                              .entry(1000, NaN)
                              .f32(1.25f)
                              .u32(2)
                              .text("page.0")
                              .text("2")
                              .text("")
                              .text("é")
                              .bytes;
    EXPECT_EQ(blob, expected);
}

TEST(StateEncode, RoundTripsValuesBitForBitWithPairsAndZoom) {
    // The subnormal would turn into zero, and the NaN could change its payload, if a value took
    // part in arithmetic on its way through.
    const std::array<float, 3> values{-10.0f, NaN, 3.25e-39f};  // a subnormal too
    const std::vector<UiPair> ui{{"preset.name", "Tar Ribbon"}, {"preset.comment", "line\nbreak"}};
    const DecodedState s = ok(decode(encode(SPECS, values, ui, 0.75f), ids()));

    ASSERT_EQ(s.entries.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // encode writes in table order and decode keeps blob order, so entry i comes back with
        // index i although the ids are 40, 7 and 1000.
        EXPECT_EQ(s.entries[i].index, i);
        EXPECT_EQ(bits(s.entries[i].value), bits(values[i]));
    }
    EXPECT_EQ(s.ui, ui);
    // 0.75 is itself a zoom step, so the snapping done by decode leaves it alone.
    EXPECT_EQ(s.zoom, 0.75f);
}

// A text's length field is 16 bits wide, so 65535 bytes is the most it can hold. A longer text is
// cut there, or a little earlier when the limit falls inside a UTF-8 character.
TEST(StateEncode, LongTextsAreCutWithoutSplittingACharacter) {
    struct Case {
        const char* what;
        std::string text;
        // Bytes expected to survive, counted from the start of the text.
        std::size_t written;
    };
    const std::string e_acute = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    const std::string clef = "\xF0\x9D\x84\x9E";
    std::string two_byte;
    // 80,000 bytes in total. The limit is odd and each character takes two bytes, so the cut falls
    // at 65534, after 32,767 whole characters.
    for (int i = 0; i < 40000; ++i) two_byte += e_acute;
    // In the two cases that cross the limit the text is 65537 bytes long, and the cut backs up to
    // where the last character starts, at 65534 or 65533. In the last case the euro sign fills
    // bytes 65532 to 65534, so it stays whole and just the b is lost.
    const Case cases[] = {
        {"40,000 two-byte characters", two_byte, 65534},
        {"exactly the limit", std::string(65535, 'a'), 65535},
        {"a three-byte character across the limit", std::string(65534, 'a') + euro, 65534},
        {"a four-byte character across the limit", std::string(65533, 'a') + clef, 65533},
        {"a character ending at the limit", std::string(65532, 'a') + euro + "b", 65535},
    };
    for (const Case& c : cases) {
        // The same text serves as key and value, so both are checked against the same cut.
        const std::vector<UiPair> ui{{c.text, c.text}};
        const auto blob = encode(SPECS, std::array<float, 3>{}, ui, 1.0f);
        const DecodedState s = ok(decode(blob, ids()));
        ASSERT_EQ(s.ui.size(), 1u) << c.what;
        EXPECT_EQ(s.ui[0].first, c.text.substr(0, c.written)) << c.what;
        EXPECT_EQ(s.ui[0].second, c.text.substr(0, c.written)) << c.what;
    }
}

// Version 1 ends after the entries, version 2 adds a zoom and version 3 adds UI pairs. What a
// version does not carry comes back as no zoom or no pairs, so the loader can tell a missing zoom
// from a saved one.
TEST(StateDecode, ReadsEveryVersionAndKeepsOnlyKnownIds) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        // The index is the position in SPECS, not the id in the blob: id 7 is expected as 1.
        std::vector<std::pair<std::uint32_t, float>> entries;  // (index, value)
        std::optional<float> zoom;
        std::vector<UiPair> ui;
    };
    // A zoom snaps to the nearest step: 1.3 is 0.05 from 1.25 but 0.2 from 1.5. A zoom that is not
    // finite counts as absent and does not fail the blob. In the UTF-8 case the two leftover bytes
    // of a cut character become one replacement character, not two.
    const Case cases[] = {
        {"version 1: header and entries only",
         Blob{}.header(1, 2).entry(7, 2.0f).entry(40, 3.0f).bytes,
         {{1, 2.0f}, {0, 3.0f}},
         std::nullopt,
         {}},
        {"version 2 with a zoom step", Blob{}.header(2, 1).entry(1000, -1.0f).f32(1.5f).bytes, {{2, -1.0f}}, 1.5f, {}},
        {"version 2, zoom NaN", Blob{}.header(2, 1).entry(7, 1.0f).f32(NaN).bytes, {{1, 1.0f}}, std::nullopt, {}},
        {"version 2, zoom infinite", Blob{}.header(2, 0).f32(-INF).bytes, {}, std::nullopt, {}},
        {"zoom 1.3 snaps to 1.25", Blob{}.header(3, 0).f32(1.3f).u32(0).bytes, {}, 1.25f, {}},
        {"zoom 1.125 ties to the smaller step", Blob{}.header(3, 0).f32(1.125f).u32(0).bytes, {}, 1.0f, {}},
        {"zoom beyond the steps snaps to the last", Blob{}.header(3, 0).f32(3.0f).u32(0).bytes, {}, 2.0f, {}},
        {"unknown ids, the invalid id included, are skipped",
         Blob{}
             .header(3, 4)
             .entry(5, 1.0f)
             .entry(INVALID_ID, 2.0f)
             .entry(1000, 3.0f)
             .entry(0, 4.0f)
             .f32(1.0f)
             .u32(0)
             .bytes,
         {{2, 3.0f}},
         1.0f,
         {}},
        {"a repeated id stays repeated, in blob order",
         Blob{}.header(3, 2).entry(7, 1.0f).entry(7, 2.0f).f32(1.0f).u32(0).bytes,
         {{1, 1.0f}, {1, 2.0f}},
         1.0f,
         {}},
        {"NaN values are kept for the loader to replace",
         Blob{}.header(3, 1).entry(40, NaN).f32(1.0f).u32(0).bytes,
         {{0, NaN}},
         1.0f,
         {}},
        {"bytes after the last pair are ignored",
         Blob{}.header(3, 0).f32(1.0f).u32(1).text("k").text("v").raw("junk\xFF").bytes,
         {},
         1.0f,
         {{"k", "v"}}},
        {"bytes after a version-1 body are ignored",
         Blob{}.header(1, 1).entry(7, 5.0f).raw("xyz").bytes,
         {{1, 5.0f}},
         std::nullopt,
         {}},
        {"invalid UTF-8 in pairs becomes U+FFFD",
         Blob{}.header(3, 0).f32(1.0f).u32(1).text("a\xFF").text("\xE2\x82").bytes,
         {},
         1.0f,
         {{"a\xEF\xBF\xBD", "\xEF\xBF\xBD"}}},
    };
    for (const Case& c : cases) {
        const DecodedState s = ok(decode(c.blob, ids()));
        // Stops the test on a different size, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(s.entries.size(), c.entries.size()) << c.what;
        for (std::size_t k = 0; k < c.entries.size(); ++k) {
            EXPECT_EQ(s.entries[k].index, c.entries[k].first) << c.what;
            // One case expects a NaN, which == would reject even when it came through intact.
            EXPECT_EQ(bits(s.entries[k].value), bits(c.entries[k].second)) << c.what;
        }
        EXPECT_EQ(s.zoom, c.zoom) << c.what;
        EXPECT_EQ(s.ui, c.ui) << c.what;
    }
}

// Each refusal is checked for its kind, for the version it carries and for its exact text.
TEST(StateDecode, RefusesBadBlobsWithTheirTexts) {
    // Forty bytes: header 12, entry 8, zoom 4, pair count 4, key 5 and value 7. Cutting one byte
    // shortens the last text; cutting six takes its five letters and half of its length field.
    const auto good = Blob{}.header(3, 1).entry(7, 1.0f).f32(1.0f).u32(1).text("key").text("value").bytes;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        DecodeError error;
        const char* message;
    };
    const char* truncated = "state is truncated";
    const char* bad_magic = "not velloquine state (bad magic)";
    // The order of the checks shows in the kinds. Too few bytes for the magic is a bad magic, not
    // a truncation. The version is judged before the body: the largest version has nothing after
    // its header and is still reported as newer. A count of 2^32 - 1 would need about 32 GiB of
    // entries, so it has to be refused against the bytes that are there.
    const Case cases[] = {
        {"empty", {}, {Kind::BadMagic}, bad_magic},
        {"three bytes", Blob{}.raw("VLQ").bytes, {Kind::BadMagic}, bad_magic},
        {"magic in lower case", Blob{}.raw("vlqn").u32(3).u32(0).f32(1.0f).u32(0).bytes, {Kind::BadMagic}, bad_magic},
        {"magic, no header", Blob{}.raw("VLQN").u32(3).bytes, {Kind::Truncated}, truncated},
        {"version 4",
         Blob{}.header(4, 0).f32(1.0f).u32(0).bytes,
         {Kind::NewerVersion, 4},
         "state version 4 is newer than this build supports (3)"},
        {"the largest version",
         Blob{}.header(INVALID_ID, 0).bytes,
         {Kind::NewerVersion, INVALID_ID},
         "state version 4294967295 is newer than this build supports (3)"},
        {"version 0",
         Blob{}.header(0, 0).f32(1.0f).u32(0).bytes,
         {Kind::OldVersion},
         "state version 0 is not supported"},
        {"count claims one entry more", Blob{}.header(1, 2).entry(7, 1.0f).bytes, {Kind::Truncated}, truncated},
        {"count 2^32 - 1", Blob{}.header(1, INVALID_ID).entry(7, 1.0f).bytes, {Kind::Truncated}, truncated},
        {"count 2^32 - 1, version 2", Blob{}.header(2, INVALID_ID).f32(1.0f).bytes, {Kind::Truncated}, truncated},
        {"version 2 without its zoom", Blob{}.header(2, 1).entry(7, 1.0f).bytes, {Kind::Truncated}, truncated},
        {"version 2 with half a zoom", Blob{}.header(2, 0).u16(0).bytes, {Kind::Truncated}, truncated},
        {"version 3 without a pair count",
         Blob{}.header(3, 1).entry(7, 1.0f).f32(1.0f).bytes,
         {Kind::Truncated},
         truncated},
        {"version 3 cut inside a value", Blob{good}.cut(1).bytes, {Kind::Truncated}, truncated},
        {"version 3 cut inside a length", Blob{good}.cut(6).bytes, {Kind::Truncated}, truncated},
        {"pair count 2^32 - 1 in a short blob",
         Blob{}.header(3, 0).f32(1.0f).u32(INVALID_ID).text("k").text("v").bytes,
         {Kind::Truncated},
         truncated},
    };
    for (const Case& c : cases) {
        const auto r = decode(c.blob, ids());
        const auto* e = std::get_if<DecodeError>(&r);
        // Stops here when decode accepted the blob, since the pointer is used on the next lines.
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(*e, c.error) << c.what;
        EXPECT_EQ(e->message(), c.message) << c.what;
    }
}

// decode_ui reads a pair count and then the pairs from a given offset, here 2, just past the two
// filler bytes.
TEST(StateDecode, UiPairsFromAnOffsetNeedTheirCount) {
    const auto blob = Blob{}.raw("xx").u32(1).text("a").text("b").bytes;
    const auto pairs = decode_ui(blob, 2);
    ASSERT_TRUE(std::holds_alternative<std::vector<UiPair>>(pairs));
    EXPECT_EQ(std::get<std::vector<UiPair>>(pairs), (std::vector<UiPair>{{"a", "b"}}));
    // The blob is 12 bytes long, so the offsets are 9, 12 and 112. Nine leaves three bytes, one
    // short of a count; twelve leaves none; 112 lies past the end, where working out the bytes
    // left as size minus offset would wrap round.
    for (std::size_t offset : {blob.size() - 3, blob.size(), blob.size() + 100}) {
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decode_ui(blob, offset))) << offset;
    }
}

// The results are thrown away: the test passes if decode returns at all. Each round decodes seven
// blobs, one raw and two for each of the three versions.
TEST(StateDecode, RandomBytesNeverCrash) {
    // The seed is fixed so that a failing run can be repeated.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr std::size_t MIB = std::size_t{1} << 20;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> blob(MIB);
        for (auto& b : blob) b = static_cast<std::uint8_t>(byte(rng));
        (void)decode(blob, ids());
        // The same bytes behind a readable header reach the entry and pair readers.
        for (std::uint32_t version = 1; version <= 3; ++version) {
            // Magic and version fill the first eight bytes, so the first four random bytes land
            // where the entry count belongs.
            auto framed = Blob{}.raw("VLQN").u32(version).bytes;
            framed.insert(framed.end(), blob.begin(), blob.end());
            (void)decode(framed, ids());
            // With a small count the pair reader walks the random bytes as pairs.
            framed[8] = static_cast<std::uint8_t>(byte(rng));
            // The count is little-endian, so clearing its upper three bytes leaves 0 to 255
            // entries, at most 2040 bytes. A fully random count nearly always claims more entries
            // than the blob holds, and decoding would stop there.
            framed[9] = framed[10] = framed[11] = 0;
            (void)decode(framed, ids());
        }
    }
}

// ---- the instance's save and load ------------------------------------------------------

namespace handlers {

namespace abi = clap_glue::abi;
using velloquine_clap_testing::Shell;
using velloquine_clap_testing::windows;

// Turns values into bit patterns so that whole lists can be compared exactly, NaN and signed zero
// included.
std::vector<std::uint32_t> value_bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (float v : values) out.push_back(bits(v));
    return out;
}

// The expected blob lists the parameters in table order with their ids 900, 4 and 17, then zoom
// 1.0 and one pair for the page group.
TEST(StateHandlers, ADefaultSaveHoldsEveryDefaultTheZoomAndTheUiState) {
    Shell shell;
    const auto blob = shell.save();
    const auto ui = shell.editor().borrow()->ui_state();
    // Checked first, so that a change in the UI state fails here and not as an unreadable
    // difference between two blobs.
    ASSERT_EQ(ui, (std::vector<UiPair>{{"page.osc", "0"}}));
    const auto expected = Blob{}
                              .header(3, 3)
                              .entry(900, 2.5f)
                              .entry(4, 0.5f)
                              .entry(17, -0.25f)
                              .f32(1.0f)
                              .u32(1)
                              .text("page.osc")
                              .text("0")
                              .bytes;
    EXPECT_EQ(blob, expected);
}

// Changes values, page, preset fields and zoom away from their defaults, so that a part missing
// from the save or the load makes the two instances differ.
TEST(StateHandlers, SaveLoadSaveIntoANewInstanceGivesTheSameBytes) {
    Shell a;
    a.edit(0, 7.0f);
    a.edit(2, -3.5f);
    {
        // The exclusive borrow ends with this block. If it were still held, the save below would
        // be refused as busy.
        auto state = a.editor().borrow_mut();
        state->show_page(0, 1);
        const std::vector<UiPair> preset{
            {"preset.name", "Gristle"}, {"preset.comment", "chews"}, {"preset.modified", "1"}};
        state->restore_ui_state(preset);
    }
    // 1500 x 800 gives the 1.25 zoom step, which b is expected to hold after its load.
    ASSERT_TRUE(a.clap.gui_set_size(1500, 800));
    const auto blob = a.save();

    Shell b;
    ASSERT_EQ(b.load(blob), "");
    EXPECT_EQ(b.save(), blob);
    // The middle value was not edited, so it is the default of Level.
    EXPECT_EQ(b.values(), (std::vector<float>{7.0f, 0.5f, -3.5f}));
    EXPECT_EQ(b.clap.main_thread().zoom, 1.25f);
    EXPECT_EQ(b.editor().borrow()->ui_state(), a.editor().borrow()->ui_state());
}

TEST(StateHandlers, ALoadStartsFromDefaultsSkipsUnknownIdsAndAsksOneRescanAndOneFlush) {
    Shell shell;
    // These edits must not survive the load: Level is missing from the blob and Cutoff comes as
    // NaN, so both should fall back to their defaults.
    shell.edit(1, 8.0f);
    shell.edit(0, 9.0f);
    // Makes sure there is some undo history, or finding it empty after the load would prove
    // nothing.
    ASSERT_FALSE(shell.editor().borrow()->model.undo_stack.undo.empty());
    (void)shell.editor().borrow_mut()->take_host_flush_wanted();
    const auto blob = Blob{}
                          .header(3, 5)
                          .entry(900, NaN)  // not finite: the default
                          .entry(17, 3.0f)
                          .entry(17, 4.0f)     // the later one wins
                          .entry(12345, 1.0f)  // no such parameter
                          .entry(INVALID_ID, 1.0f)
                          .f32(1.0f)
                          .u32(0)
                          .bytes;
    // The unknown ids are skipped without failing the load.
    ASSERT_EQ(shell.load(blob), "");
    // Cutoff's NaN becomes its default 2.5, Level returns from 8.0 to 0.5, and Width takes the
    // second of its two entries, 4.0.
    EXPECT_EQ(value_bits(shell.values()), value_bits({2.5f, 0.5f, 4.0f}));  // Level was missing
    const auto records = shell.host.records();
    // One rescan covers the whole load, however many values changed.
    EXPECT_EQ(records.rescans, std::vector<std::uint32_t>{abi::PARAM_RESCAN_VALUES});
    EXPECT_EQ(records.flush_requests, 1);
    // Undo steps made before a load are dropped with the values they belonged to.
    EXPECT_TRUE(shell.editor().borrow()->model.undo_stack.undo.empty());
}

// A missing or unusable zoom leaves the current one as it is. Values and UI pairs behave
// differently: those not in the blob go back to their defaults, whatever the version.
TEST(StateHandlers, OlderVersionsLeaveWhatTheyDoNotCarry) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        float zoom_after;
    };
    const Case cases[] = {
        {"version 1: no zoom, no pairs", Blob{}.header(1, 1).entry(4, 1.0f).bytes, 1.5f},
        {"version 2: NaN zoom", Blob{}.header(2, 1).entry(4, 1.0f).f32(NaN).bytes, 1.5f},
        {"version 2: zoom 1.3", Blob{}.header(2, 1).entry(4, 1.0f).f32(1.3f).bytes, 1.25f},
        {"version 3: zoom 1.125", Blob{}.header(3, 1).entry(4, 1.0f).f32(1.125f).u32(0).bytes, 1.0f},
    };
    for (const Case& c : cases) {
        Shell shell;
        // 1680 x 855 is exactly 1.5 times 1120 x 570, so a zoom of 1.5 after the load means that
        // the load left it alone.
        ASSERT_TRUE(shell.clap.gui_set_size(1680, 855));
        const std::vector<UiPair> named{{"preset.name", "Gristle"}};
        shell.editor().borrow_mut()->restore_ui_state(named);
        ASSERT_EQ(shell.load(c.blob), "") << c.what;
        // Id 4 is at position 1, so its 1.0 shows up in the middle, between two defaults.
        EXPECT_EQ(shell.values(), (std::vector<float>{2.5f, 1.0f, -0.25f})) << c.what;
        EXPECT_EQ(shell.clap.main_thread().zoom, c.zoom_after) << c.what;
        // No pairs restore nothing: the preset's name goes.
        EXPECT_FALSE(shell.editor().borrow()->current_name.has_value()) << c.what;
    }
}

TEST(StateHandlers, RefusedBlobsChangeNothingAndNameTheirFaultOnStandardError) {
    // Cut by one byte this blob loses just the X, so its entry and its zoom of 2.0 can still be
    // read. A load that applied fields while decoding would change the instance before it met the
    // fault.
    const auto good = Blob{}.header(3, 1).entry(4, 1.0f).f32(2.0f).u32(1).text("preset.name").text("X").bytes;
    struct Case {
        std::vector<std::uint8_t> blob;
        const char* detail;
    };
    const Case cases[] = {
        {{}, "not velloquine state (bad magic)"},
        {Blob{}.raw("VLQX").u32(3).u32(0).bytes, "not velloquine state (bad magic)"},
        {Blob{good}.cut(1).bytes, "state is truncated"},
        {Blob{}.header(4, 0).f32(1.0f).u32(0).bytes, "state version 4 is newer than this build supports (3)"},
        {Blob{}.header(0, 0).f32(1.0f).u32(0).bytes, "state version 0 is not supported"},
    };
    for (const Case& c : cases) {
        Shell shell;
        // Moves one value off its default, so that a load which reset the parameters before
        // failing would show in the second save.
        shell.edit(2, 6.0f);
        const auto before = shell.save();
        ::testing::internal::CaptureStderr();
        // The caller gets a general message, while the exact reason goes to standard error behind
        // the plugin's id.
        EXPECT_EQ(shell.load(c.blob), "invalid state (details on stderr)");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("org.example.shell: ") + c.detail + "\n");
        EXPECT_EQ(shell.save(), before) << c.detail;
        EXPECT_TRUE(shell.host.records().rescans.empty()) << c.detail;
    }
}

// A save pumps pending host values into the model when it can have the state to itself. Under a
// shared borrow it can still read, so it saves what the model already holds. A load has to write,
// so either kind of borrow stops it.
TEST(StateHandlers, SavePumpsAFreeStateAndRefusesOnlyExclusiveUseWhileLoadNeedsItFree) {
    enum class Use { None, Shared, Exclusive };
    struct Case {
        Use use;
        bool saves;
        bool host_value_saved;  // the value the host sent was pumped in before saving
        bool loads;
    };
    const Case cases[] = {
        {Use::None, true, true, true},
        {Use::Shared, true, false, false},
        {Use::Exclusive, false, false, false},
    };
    const auto blob = Blob{}.header(3, 1).entry(900, -9.0f).f32(2.0f).u32(0).bytes;
    for (const Case& c : cases) {
        Shell shell;
        // Leaves 6.0 for parameter 1 waiting in the link. The model keeps the default 0.5 until
        // something pumps the value in.
        shell.clap.main_thread().link->end().publish_host(1, 6.0f);
        // Optionals let the borrow be taken for some cases only and be held across both the save
        // and the load.
        std::optional<velloquine::editor::SharedState::Ref> shared;
        std::optional<velloquine::editor::SharedState::RefMut> exclusive;
        if (c.use == Use::Shared) shared.emplace(shell.editor().borrow());
        if (c.use == Use::Exclusive) exclusive.emplace(shell.editor().borrow_mut());

        const auto saved = shell.clap.state_save();
        ASSERT_EQ(saved.ok(), c.saves);
        if (saved.ok()) {
            const auto s = ok(decode(saved.value(), ParamIds::make(velloquine_clap_testing::SHELL_PARAMS).value()));
            // Entry 1 is Level, as entries are saved in table order: 6.0 if the waiting value was
            // pumped in first, otherwise 0.5.
            EXPECT_EQ(s.entries.at(1).value, c.host_value_saved ? 6.0f : 0.5f);
        } else {
            EXPECT_EQ(saved.message(), "editor state is busy");
        }
        EXPECT_EQ(shell.load(blob), c.loads ? "" : "editor state is busy");
        // The borrows are released before values() takes its own, which an exclusive one would
        // block.
        shared.reset();
        exclusive.reset();
        // A refused load leaves Cutoff at 2.5, the zoom at 1.0 and the host without a rescan
        // request.
        EXPECT_EQ(shell.values()[0], c.loads ? -9.0f : 2.5f);
        EXPECT_EQ(shell.clap.main_thread().zoom, c.loads ? 2.0f : 1.0f);
        EXPECT_EQ(shell.host.records().rescans.size(), c.loads ? 1u : 0u);
    }
}

// With no window there is nothing to resize, so the zoom applies at once. With one open the host
// is asked first, and the zoom changes only if it agrees; a refusal, or a host that can't be
// asked, keeps 1.0.
TEST(StateHandlers, ALoadedZoomWaitsForTheHostOnlyWhileAWindowIsOpen) {
    struct Case {
        const char* what;
        bool window;
        lumintrope_host::host::Offers offers;
        float zoom_after;
        std::size_t resize_requests;
        std::vector<std::string> window_calls;  // after opening
    };
    lumintrope_host::host::Offers refusing;
    refusing.grant_resize = false;
    lumintrope_host::host::Offers no_gui;
    no_gui.gui = false;
    const Case cases[] = {
        {"no window: taken at once", false, {}, 1.25f, 0, {}},
        {"window, host resizes", true, {}, 1.25f, 1, {"1:zoom 1.25"}},
        {"window, host refuses", true, refusing, 1.0f, 1, {}},
        {"window, host without gui", true, no_gui, 1.0f, 0, {}},
    };
    const auto blob = Blob{}.header(3, 0).f32(1.3f).u32(0).bytes;
    for (const Case& c : cases) {
        windows.clear();
        Shell shell(c.offers);
        if (c.window) shell.open_window();
        // Forgets the calls made while opening, so the journal holds just what the load caused.
        // The window number stays, which is why the expected call starts with 1.
        windows.calls.clear();
        ASSERT_EQ(shell.load(blob), "") << c.what;
        EXPECT_EQ(shell.clap.main_thread().zoom, c.zoom_after) << c.what;
        const auto requests = shell.host.records().resize_requests;
        ASSERT_EQ(requests.size(), c.resize_requests) << c.what;
        if (!requests.empty()) {
            // The saved 1.3 snaps to 1.25 before the size is worked out: 1400 by 712.5, rounded up
            // to 713.
            EXPECT_EQ(requests[0], (std::pair<std::uint32_t, std::uint32_t>{1400, 713})) << c.what;
        }
        EXPECT_EQ(windows.calls, c.window_calls) << c.what;
        // Once the zoom is held, loading it again asks nothing.
        if (c.zoom_after == 1.25f) {
            // The zoom already matches, so the number of resize requests must stay what it was
            // after the first load.
            ASSERT_EQ(shell.load(blob), "");
            EXPECT_EQ(shell.host.records().resize_requests.size(), c.resize_requests) << c.what;
        }
    }
    // At a display scale the host is asked for its own pixels.
    windows.clear();
    Shell scaled;
    ASSERT_TRUE(scaled.clap.gui_set_scale(2.0));
    scaled.open_window();
    ASSERT_EQ(scaled.load(blob), "");
    // Scale and zoom are multiplied before rounding: 570 x 1.25 x 2 is 1425.
    EXPECT_EQ(scaled.host.records().resize_requests,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2800, 1425}}));

    // A window opened after the load opens at the loaded zoom.
    windows.clear();
    Shell closed;
    ASSERT_EQ(closed.load(blob), "");
    // The zoom loaded while no window was open must reach the new window through its options, as
    // no later zoom call is checked.
    closed.open_window();
    EXPECT_EQ(windows.last_options.zoom, 1.25f);
}

// While audio is processing the host is not asked for a flush, but it still has to be told once
// that the values changed.
TEST(StateHandlers, WhileProcessingALoadAsksNoFlush) {
    Shell shell;
    // CLAP's order: activate before start_processing, and at the end stop_processing before
    // deactivate.
    ASSERT_TRUE(shell.clap.activate(48000.0, 1, 512));
    ASSERT_TRUE(shell.clap.start_processing());
    ASSERT_EQ(shell.load(Blob{}.header(3, 1).entry(4, 2.0f).f32(1.0f).u32(0).bytes), "");
    EXPECT_EQ(shell.host.records().flush_requests, 0);
    EXPECT_EQ(shell.host.records().rescans.size(), 1u);
    shell.clap.stop_processing();
    shell.clap.deactivate();
}

}  // namespace handlers

}  // namespace
