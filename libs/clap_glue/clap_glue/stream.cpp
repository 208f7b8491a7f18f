/*
 * Moves a whole byte block through the host's stream callbacks, which may handle only part of a
 * request at a time. Both directions loop, check each returned count before using it, and report
 * stream errors as failure results.
 */
#include "clap_glue/stream.hpp"

#include <array>

namespace clap_glue::stream {

using base::result::failure;

base::result::Status write_all(const abi::OStream* stream, std::span<const std::uint8_t> bytes) {
    if (stream == nullptr || stream->write == nullptr) return failure("the host gave no stream to write to");
    std::size_t done = 0;
    // With 10 bytes to write and 4 taken, the next call offers the remaining 6. Empty input
    // succeeds without a call.
    while (done < bytes.size()) {
        const std::uint64_t want = bytes.size() - done;
        const std::int64_t n = stream->write(stream, bytes.data() + done, want);
        if (n < 0) return failure("the host's stream reported a write error");
        if (static_cast<std::uint64_t>(n) > want) return failure("the host's stream wrote more than it was given");
        // Zero would leave done unchanged and the loop without an end.
        if (n == 0) return failure("the host's stream took no bytes");
        done += static_cast<std::size_t>(n);
    }
    return base::result::ok();
}

base::result::Result<std::vector<std::uint8_t>> read_all(const abi::IStream* stream, std::size_t limit) {
    if (stream == nullptr || stream->read == nullptr) return failure("the host gave no stream to read from");
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::int64_t n = stream->read(stream, chunk.data(), chunk.size());
        if (n < 0) return failure("the host's stream reported a read error");
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > chunk.size())
            return failure("the host's stream read more than it was asked");
        // Tested before the insert, so out never exceeds limit: with a limit of 100, 96 bytes held
        // and 5 read, 101 is refused.
        if (out.size() + static_cast<std::size_t>(n) > limit) return failure("the saved state is too large");
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

}  // namespace clap_glue::stream
