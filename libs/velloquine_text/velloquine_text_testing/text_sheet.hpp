#pragma once
// Test support: a sheet of the editor's lettering for a person to look at, drawn by the
// library's own drawing code.

#include "velloquine_core/draw.hpp"

namespace velloquine_text_testing {

// A pangram and the editor's own strings at sizes 9, 11, 14, 16 and 22 and scales 0.75,
// 1, 1.5 and 2, each baseline marked by a faint line; then kerned pairs beside the same
// characters drawn one at a time, labels centred in boxes as the framework centres
// them (the box's middle row marked), and lines drawn through clips (outlined) that cut
// them at every edge.
velloquine_core::draw::Pixmap text_sheet();

}  // namespace velloquine_text_testing
