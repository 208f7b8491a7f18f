#include "velloquine_model/binding.hpp"

#include <string>

namespace velloquine_model::binding {

std::optional<std::string> Binding::describe(const model::Model&) const { return std::nullopt; }

std::optional<CursorKind> Binding::cursor() const { return std::nullopt; }

base::result::Status Binding::attach(const velloquine_core::layout::ControlSpec&, std::span<const param::ParamSpec>,
                                     const velloquine_core::layout::Layout&) {
    return base::result::ok();
}

base::result::Result<const param::ParamSpec*> spec_of(std::span<const param::ParamSpec> table, std::uint32_t index) {
    if (index >= table.size()) {
        return base::result::failure("is bound to param " + std::to_string(index) + " but the param table has only " +
                                     std::to_string(table.size()) + " entries");
    }
    return &table[index];
}

}  // namespace velloquine_model::binding
