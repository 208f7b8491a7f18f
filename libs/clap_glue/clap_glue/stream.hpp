#pragma once
// Moving a state blob through the host's streams.
//
// A host stream may move fewer bytes than asked (an interrupted write or a partial
// read); both helpers continue from where the stream stopped until everything is moved or
// the stream reports an error (a negative answer). A write that takes no bytes at all is
// a failure too: the stream is full or broken, and a later call that happened to take
// the rest would turn a lost blob into a reported success.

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

base::result::Status write_all(const abi::OStream* stream, std::span<const std::uint8_t> bytes);

// Reads until the stream's end (a read answering 0).
base::result::Result<std::vector<std::uint8_t>> read_all(const abi::IStream* stream,
                                                         std::size_t limit = MAX_READ_BYTES);

}  // namespace clap_glue::stream
