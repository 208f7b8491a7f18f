#include "velloquine_core/input.hpp"

namespace velloquine_core::input {

bool operator==(const PointerButton& a, const PointerButton& b) {
    if (a.which != b.which) return false;
    return a.which != PointerButton::Which::Other || a.number == b.number;
}

}  // namespace velloquine_core::input
