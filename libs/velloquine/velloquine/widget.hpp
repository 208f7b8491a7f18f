#pragma once
// Displays drawn by editor code: an EditorWidget reads the editor state in its update
// (answering whether it must be redrawn) and draws like a toolkit widget. The editor
// view keeps each one in a shared cell and hands the compositor a widget::Drawn over a
// second handle. LiveMeter and LiveScope are the framework's own two live displays.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/shared_cell.hpp"
#include "velloquine_core/draw.hpp"
#include "velloquine_core/geom.hpp"
#include "velloquine_core/layout.hpp"
#include "velloquine_core/meter_scope.hpp"
#include "velloquine_core/widget.hpp"

namespace velloquine::editor {
class EditorState;
}  // namespace velloquine::editor

namespace velloquine::widget {

class EditorWidget {
public:
    virtual ~EditorWidget() = default;
    // Takes what it shows from the state; true when the widget must be redrawn.
    virtual bool update(const editor::EditorState& state) = 0;
    // Paints the control whose logical rectangle is `rect`, as a toolkit widget does.
    virtual void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
                      const velloquine_core::draw::Transform& transform,
                      const velloquine_core::widget::ControlState& state) = 0;
};

// The cell the view's live widget list and the widget's Drawn share.
using SharedWidget = base::shared_cell::SharedCell<std::unique_ptr<EditorWidget>>;

// The toolkit widget the compositor draws an editor widget through. The compositor draws
// only between the view's updates, so a cell found borrowed for changing is a programming
// error.
class Drawn final : public velloquine_core::widget::Widget {
public:
    explicit Drawn(SharedWidget widget) : widget_(std::move(widget)) {}

    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    const SharedWidget& widget() const { return widget_; }

private:
    SharedWidget widget_;
};

// The level meter of a meter control: shows its meter slot's shown copy, taken whenever
// the slot's change counter moved. A control without a slot never changes.
class LiveMeter final : public EditorWidget {
public:
    LiveMeter(const velloquine_core::meter_scope::MeterStyle& style, velloquine_core::layout::ControlId control);

    bool update(const editor::EditorState& state) override;
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    velloquine_core::layout::ControlId control() const { return control_; }
    velloquine_core::meter_scope::MeterReading reading() const { return *reading_.borrow(); }

private:
    std::optional<std::uint64_t> last_seen_;  // none until the first update
    velloquine_core::meter_scope::Meter meter_;
    base::shared_cell::SharedCell<velloquine_core::meter_scope::MeterReading> reading_;
    velloquine_core::layout::ControlId control_;
};

// The oscilloscope of a scope control: shows the state's scope window, copied whenever
// the window sequence moved.
class LiveScope final : public EditorWidget {
public:
    explicit LiveScope(const velloquine_core::meter_scope::ScopeStyle& style);

    bool update(const editor::EditorState& state) override;
    void draw(velloquine_core::draw::PixmapView view, const velloquine_core::geom::Rect& rect,
              const velloquine_core::draw::Transform& transform,
              const velloquine_core::widget::ControlState& state) override;

    const velloquine_core::meter_scope::Samples& samples() const { return samples_; }

private:
    std::optional<std::uint64_t> last_seen_;  // none until the first update
    velloquine_core::meter_scope::Scope scope_;
    velloquine_core::meter_scope::Samples samples_;
};

}  // namespace velloquine::widget
