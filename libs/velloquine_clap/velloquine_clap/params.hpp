#pragma once
// Host parameter ids and table positions. The host knows a parameter by the id its spec
// carries; the shell, the bridge and the engine know it by its position in the product's
// table. `ParamIds` maps the one to the other and is built once per instance, when the
// table is checked: every spec needs an id, and no two may share one.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "clap_glue/abi.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap::params {

using velloquine_model::param::ParamSpec;

class ParamIds {
public:
    struct Entry {
        std::uint32_t id;
        std::uint32_t index;
    };

    // The map over a table, or the first fault found: a spec without an id (checked in
    // table order), else the lowest shared id.
    static base::result::Result<ParamIds> make(std::span<const ParamSpec> specs);

    // The table position of a host id; none for an id no spec carries.
    std::optional<std::uint32_t> index(clap_glue::abi::Id id) const;

    // (id, index) pairs sorted by id, then index.
    std::span<const Entry> entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

private:
    explicit ParamIds(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::vector<Entry> entries_;
};

struct ParamValue {
    std::uint32_t index;
    float value;

    bool operator==(const ParamValue&) const = default;
};

// One host event as a value for a table position: only a core-space parameter value
// event whose id the map holds gives one. The f64 value is narrowed to f32 (an infinity
// of either sign, or a value beyond f32's range, lands on that bound) and clamped to the
// spec. A NaN value gives nothing: taken, it would leave the editor holding NaN while the
// engine and a reloaded state each made something different of it. Note id, port,
// channel and key are not looked at: a per-note value sets the parameter as a whole.
// Safe on the audio thread: no allocation, no lock.
std::optional<ParamValue> param_value(const clap_glue::abi::EventHeader& event, const ParamIds& ids,
                                      std::span<const ParamSpec> specs);

}  // namespace velloquine_clap::params
