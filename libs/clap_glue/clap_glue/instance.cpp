/*
 * Supplies the two noexcept helpers the instance wrapper turns to when a call fails: one formats a
 * log line, the other zeroes the block's outputs.
 */
#include "clap_glue/instance.hpp"

#include <cstdio>
#include <cstring>

namespace clap_glue::instance {

void report_fault(const host::HostRef& host, const char* where, const char* what) noexcept {
    char line[512];
    // snprintf cuts longer text at 511 characters plus the terminator, and a null part prints as
    // "?".
    std::snprintf(line, sizeof line, "%s: %s", where != nullptr ? where : "?", what != nullptr ? what : "?");
    host.log(abi::LOG_ERROR, line);
}

void silence_outputs(const abi::Process& process) noexcept {
    if (process.audio_outputs == nullptr) return;
    for (std::uint32_t p = 0; p < process.audio_outputs_count; ++p) {
        abi::AudioBuffer& port = process.audio_outputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c) {
            // Each sample format has its own channel table, so whichever the host filled in is
            // cleared.
            if (port.data32 != nullptr && port.data32[c] != nullptr) {
                std::memset(port.data32[c], 0, sizeof(float) * process.frames_count);
            }
            if (port.data64 != nullptr && port.data64[c] != nullptr) {
                std::memset(port.data64[c], 0, sizeof(double) * process.frames_count);
            }
        }
    }
}

}  // namespace clap_glue::instance
