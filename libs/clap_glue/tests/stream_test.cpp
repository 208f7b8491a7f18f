/*
 * Exercises write_all and read_all against fake host streams that move only part of the data per
 * call, fail, stall or misreport. Each fake owns an abi stream whose ctx points back at it, which
 * is how the static callback reaches the settings and bytes. A test sets those fields first,
 * passes the stream's address, then checks the bytes or the error message.
 */
#include "clap_glue/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace clap_glue::stream {
namespace {

// A host output stream that takes at most `chunk` bytes a call; after `calls_before_error`
// calls it reports an error, and at call `call_taking_nothing` it takes 0 bytes;
// `report` > 0 overrides what it claims to have written.
struct FakeWriter {
    std::vector<std::uint8_t> got;
    std::uint64_t chunk = 4096;
    int calls = 0;
    int calls_before_error = -1;
    int call_taking_nothing = -1;
    std::int64_t report = -2;  // -2: report the truth
    // ctx holds this object's own address, so a copy of the fake would still drive the original;
    // the tests use each one in place.
    abi::OStream stream{this, &write};

    static std::int64_t write(const abi::OStream* s, const void* buffer, std::uint64_t size) {
        auto* self = static_cast<FakeWriter*>(s->ctx);
        if (self->calls == self->call_taking_nothing) {
            ++self->calls;
            return 0;
        }
        // Compares the count before this call: 3 lets calls 0, 1 and 2 through and fails the
        // fourth, while −1 never matches.
        if (self->calls++ == self->calls_before_error) return -1;
        // An overridden report returns before anything is stored, so got does not grow.
        if (self->report != -2) return self->report;
        const std::uint64_t n = std::min(size, self->chunk);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        self->got.insert(self->got.end(), b, b + n);
        return static_cast<std::int64_t>(n);
    }
};

std::vector<std::uint8_t> blob(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    // The values wrap from 255 to 0, so the pattern repeats every 256 bytes.
    std::iota(b.begin(), b.end(), std::uint8_t{1});
    return b;
}

TEST(WriteAllTest, ContinuesShortWritesUntilEverythingIsWritten) {
    const auto data = blob(10000);
    // Against 10000 bytes, 3 leaves a final single byte and 4095 a final 1810, while 100000 never
    // shortens a write.
    for (std::uint64_t chunk : {1u, 3u, 4095u, 100000u}) {
        SCOPED_TRACE(chunk);
        FakeWriter w;
        w.chunk = chunk;
        ASSERT_TRUE(write_all(&w.stream, data).ok());
        EXPECT_EQ(w.got, data);
    }
}

TEST(WriteAllTest, StopsOnErrorsAndOnAStreamThatTakesNothing) {
    const auto data = blob(100);
    struct Case {
        const char* name;
        std::uint64_t chunk;
        int calls_before_error;
        std::int64_t report;
        const char* message;
        int call_taking_nothing = -1;
    };
    // With chunk 10, the first case stores 30 of the 100 bytes before its error, and the fourth
    // stores 20 before the empty call.
    const std::vector<Case> cases = {
        {"error after a partial write", 10, 3, -2, "the host's stream reported a write error"},
        {"error at once", 10, 0, -2, "the host's stream reported a write error"},
        {"never takes a byte", 10, -1, 0, "the host's stream took no bytes"},
        // A stream that would take the rest on the next call: the save has still failed.
        {"takes nothing once after partial writes", 10, -1, -2, "the host's stream took no bytes", 2},
        {"claims more than it was given", 10, -1, 1000, "the host's stream wrote more than it was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWriter w;
        w.chunk = c.chunk;
        w.calls_before_error = c.calls_before_error;
        w.call_taking_nothing = c.call_taking_nothing;
        w.report = c.report;
        const auto r = write_all(&w.stream, data);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
    }
    EXPECT_FALSE(write_all(nullptr, data).ok());
}

TEST(WriteAllTest, AnEmptyBlobNeedsNoCall) {
    FakeWriter w;
    // The very first call would fail, so success shows that the stream was not called.
    w.calls_before_error = 0;
    EXPECT_TRUE(write_all(&w.stream, {}).ok());
}

struct FakeReader {
    std::vector<std::uint8_t> data;
    std::size_t pos = 0;
    std::uint64_t chunk = 5;
    bool fail_at_end = false;
    abi::IStream stream{this, &read};

    static std::int64_t read(const abi::IStream* s, void* buffer, std::uint64_t size) {
        auto* self = static_cast<FakeReader*>(s->ctx);
        const std::uint64_t left = self->data.size() - self->pos;
        if (left == 0 && self->fail_at_end) return -1;
        // At the end left is 0, so the result is 0 unless fail_at_end turned it into an error.
        const std::uint64_t n = std::min({size, self->chunk, left});
        std::memcpy(buffer, self->data.data() + self->pos, n);
        self->pos += n;
        return static_cast<std::int64_t>(n);
    }
};

TEST(ReadAllTest, ReadsPartialChunksToTheEnd) {
    FakeReader r;
    // 9999 is not a multiple of the chunk of 5, so the data ends on a short read.
    r.data = blob(9999);
    const auto got = read_all(&r.stream);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), r.data);
}

TEST(ReadAllTest, RefusesErrorsAndOversizedBlobs) {
    FakeReader failing;
    failing.data = blob(12);
    // The error comes only after all 12 bytes were delivered, so returning what had arrived would
    // fail this test.
    failing.fail_at_end = true;
    EXPECT_FALSE(read_all(&failing.stream).ok());

    FakeReader big;
    big.data = blob(100);
    big.chunk = 4096;
    // The limit of 99 is one byte below the blob's size.
    const auto r = read_all(&big.stream, 99);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "the saved state is too large");
    EXPECT_FALSE(read_all(nullptr).ok());
}

}  // namespace
}  // namespace clap_glue::stream
