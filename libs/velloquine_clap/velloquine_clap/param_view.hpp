#pragma once
// The parameter table as the host sees it: one info record per ParamSpec, and the text
// conversions behind the host's value-to-text and text-to-value. These are the answers for
// one ParamSpec; finding the ParamSpec for a host id, the "Invalid param_id" report and the values
// themselves (read from the editor side's model) belong to the instance.

#include <cstdint>
#include <optional>
#include <span>

#include "clap_glue/abi.hpp"
#include "velloquine/editor.hpp"
#include "velloquine_model/param.hpp"

namespace velloquine_clap::param_view {

using velloquine_model::param::ParamSpec;

// The host's log text for a query made with the interface's invalid id.
inline constexpr const char* INVALID_PARAM_ID = "Invalid param_id";

// Stepped and enum for a choice or a toggle; automatable when the ParamSpec is, hidden
// otherwise. Never any other flag.
std::uint32_t param_flags(const ParamSpec& spec);

// Fills the host's record: id, flags, no cookie, the name cut to the record's field, an
// empty module, and the range and default widened to f64.
void fill_info(const ParamSpec& spec, clap_glue::abi::ParamInfo& info);

// The spec's text for the value narrowed to f32, written into the host's buffer and cut
// at a character boundary so that it fits with its terminating NUL. False, with the
// buffer untouched, when there is no room even for the NUL.
bool value_to_text(const ParamSpec& spec, double value, std::span<char> buffer);

// The value a typed text names, widened to f64; none for a text that is not valid UTF-8
// or that the ParamSpec cannot read.
std::optional<double> text_to_value(const ParamSpec& spec, const char* text);

// The host's read of a parameter's current value, from the editor side's model. When
// nothing uses the editor state, it is pumped first so that values the audio side
// published from host automation are in the model. None while the state is in exclusive
// use: a value read then could be stale.
std::optional<double> current_value(const velloquine::editor::SharedState& state, std::uint32_t index);

// Pumps the editor state once when nothing uses it; a busy state is left for the next
// timer tick. Answers whether it pumped.
bool pump_if_idle(const velloquine::editor::SharedState& state);

}  // namespace velloquine_clap::param_view
