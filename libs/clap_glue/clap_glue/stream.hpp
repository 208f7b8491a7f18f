#pragma once
// Moving a state blob through the host's streams.
//
// A host stream may move fewer bytes than asked (an interrupted write or a partial
// read); both helpers continue from where the stream stopped until everything is moved,
// the stream reports an error (a negative answer), or it stops making progress.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"

namespace clap_glue::stream {

// A blob read from a host is refused beyond this size: no saved state of this project
// comes near it, and a stream that never ends must not exhaust memory.
inline constexpr std::size_t MAX_READ_BYTES = std::size_t{64} << 20;

// Consecutive calls that move nothing before a write is given up: a stream that keeps
// answering 0 would otherwise hold the main thread for ever.
inline constexpr int MAX_STALLED_WRITES = 16;

base::result::Status write_all(const abi::OStream* stream, std::span<const std::uint8_t> bytes);

// Reads until the stream's end (a read answering 0).
base::result::Result<std::vector<std::uint8_t>> read_all(const abi::IStream* stream,
                                                         std::size_t limit = MAX_READ_BYTES);

}  // namespace clap_glue::stream
