#include "velloquine_model/binding.hpp"

namespace velloquine_model::binding {

std::optional<std::string> Binding::describe(const model::Model&) const { return std::nullopt; }

std::optional<CursorKind> Binding::cursor() const { return std::nullopt; }

}  // namespace velloquine_model::binding
