/*
 * Turns host parameter ids into table positions and host events into values for those positions.
 * make checks the table and sorts its entries by id; index then finds an id in that sorted vector
 * by binary search; param_value relies on that lookup, and on the table it was built from, to
 * produce a clamped value.
 */
#include "velloquine_clap/params.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/error.hpp"
#include "base/numeric.hpp"
#include "clap_glue/events.hpp"

namespace velloquine_clap::params {

namespace abi = clap_glue::abi;
using base::result::failure;

base::result::Result<ParamIds> ParamIds::make(std::span<const ParamSpec> specs) {
    base::error::check(specs.size() <= std::numeric_limits<std::uint32_t>::max(), "parameter table too large");
    std::vector<Entry> entries;
    entries.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const ParamSpec& spec = specs[i];
        if (spec.id == abi::INVALID_ID) {
            return failure("param " + std::to_string(i) + " (\"" + std::string(spec.name) +
                           "\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation and "
                           "projects against it");
        }
        entries.push_back(Entry{spec.id, static_cast<std::uint32_t>(i)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.id != b.id ? a.id < b.id : a.index < b.index; });
    // After sorting, equal ids sit side by side, so comparing neighbours finds every duplicate:
    // ids 7, 3, 7 become 3, 7, 7 and the last two clash.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].id == entries[i - 1].id) {
            return failure("params \"" + std::string(specs[entries[i - 1].index].name) + "\" and \"" +
                           std::string(specs[entries[i].index].name) + "\" share id " + std::to_string(entries[i].id) +
                           ". Param ids must be unique");
        }
    }
    return ParamIds(std::move(entries));
}

std::optional<std::uint32_t> ParamIds::index(abi::Id id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, abi::Id wanted) { return e.id < wanted; });
    // lower_bound stops at the first id not below the wanted one, so for 5 among 3 and 7 it lands
    // on 7, which must still be rejected.
    if (it == entries_.end() || it->id != id) return std::nullopt;
    return it->index;
}

std::optional<ParamValue> param_value(const abi::EventHeader& event, const ParamIds& ids,
                                      std::span<const ParamSpec> specs) {
    const abi::ParamValueEvent* e = clap_glue::events::as_param_value(&event);
    if (e == nullptr || e->param_id == abi::INVALID_ID) return std::nullopt;
    const std::optional<std::uint32_t> index = ids.index(e->param_id);
    if (!index) return std::nullopt;
    if (std::isnan(e->value)) return std::nullopt;
    // The ids and the specs arrive separately; a table shorter than the one the ids were built
    // from would put the index out of range.
    base::error::check_index(*index, specs.size());
    return ParamValue{*index, specs[*index].clamp(base::numeric::narrow(e->value))};
}

}  // namespace velloquine_clap::params
