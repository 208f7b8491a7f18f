/*
 * Plays a CLAP host whose callbacks record log lines, rescans and flush requests in the object
 * that owns them. Those callbacks find their object through host_data, which the constructor
 * points at the object itself. Extensions are looked up by id, and only log and params can be
 * found.
 */
#pragma once
// A minimal host for the glue's tests: records log lines and host requests.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "clap_glue/abi.hpp"

namespace clap_glue::testing {

struct FakeHost {
    abi::Host host{};
    std::vector<std::pair<std::int32_t, std::string>> logs;
    std::vector<std::uint32_t> rescans;
    int flush_requests = 0;
    // Read on each lookup, so clear it before the plugin asks for the log; a table already handed
    // out keeps recording.
    bool offer_log = true;

    FakeHost() {
        host.clap_version = abi::VERSION;
        host.host_data = this;
        host.name = "fake";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        host.get_extension = &get_extension;
        host.request_restart = &noop;
        host.request_process = &noop;
        host.request_callback = &noop;
    }
    // A copy's host_data would still point at the original, and its callbacks would record there.
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static FakeHost& of(const abi::Host* h) { return *static_cast<FakeHost*>(h->host_data); }
    static void noop(const abi::Host*) {}
    static void log(const abi::Host* h, std::int32_t severity, const char* message) {
        // The text is copied into a string, so the message need not outlive the call.
        of(h).logs.emplace_back(severity, message);
    }
    static void rescan(const abi::Host* h, std::uint32_t flags) { of(h).rescans.push_back(flags); }
    static void clear(const abi::Host*, abi::Id, std::uint32_t) {}
    static void request_flush(const abi::Host* h) { ++of(h).flush_requests; }

    static constexpr abi::HostLog LOG{&log};
    static constexpr abi::HostParams PARAMS{&rescan, &clear, &request_flush};

    static const void* get_extension(const abi::Host* h, const char* id) {
        if (std::strcmp(id, abi::EXT_LOG) == 0 && of(h).offer_log) return &LOG;
        if (std::strcmp(id, abi::EXT_PARAMS) == 0) return &PARAMS;
        return nullptr;
    }

    // Log lines of one severity.
    std::vector<std::string> lines(std::int32_t severity) const {
        std::vector<std::string> out;
        for (const auto& [s, m] : logs) {
            if (s == severity) out.push_back(m);
        }
        return out;
    }
};

}  // namespace clap_glue::testing
