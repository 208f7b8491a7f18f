#pragma once
// What the curve editor, the keys above it and the displays share: the oscillator and
// curve being edited, the selected segment, and what the pointer is over. One record per
// editor state, held by every binding and widget that reads or writes it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/shared_cell.hpp"
#include "lumintrope/editor.hpp"
#include "lumintrope_engine/params.hpp"

namespace lumintrope::curve_state {

using lumintrope_engine::params::CurveId;

struct CurveEditorState {
    // The curve segment picked in the curve editor; the shape keys act on it.
    std::optional<std::size_t> selected_segment;
    // What the pointer is over in the curve editor.
    std::optional<editor::Target> hover_target;
    // What the curve editor's current drag started on.
    std::optional<editor::Target> drag_target;
    // The oscillator whose page the "osc" page group shows: 0 or 1.
    std::uint32_t shown_osc = 0;
    // Which curve of the shown oscillator is edited.
    CurveId edited_curve = CurveId::A;
};

using SharedCurveState = base::shared_cell::SharedCell<CurveEditorState>;

// A fresh record, as the editor state starts: oscillator 1, curve A, nothing selected.
inline SharedCurveState make_shared() { return SharedCurveState(CurveEditorState{}); }

}  // namespace lumintrope::curve_state
