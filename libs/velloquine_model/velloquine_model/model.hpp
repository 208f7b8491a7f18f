#pragma once
// The editor side's copy of every parameter value. Every change goes through an Edit that
// carries its origin; it is clamped to its spec, stored only when its bits change, and
// logged for the log's readers. Editor gestures that change a value become undo entries.
// Main thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "velloquine_model/binding.hpp"
#include "velloquine_model/log.hpp"
#include "velloquine_model/param.hpp"
#include "velloquine_model/undo.hpp"

namespace velloquine_model::model {

// Where a change comes from; every Edit and every logged event carries one.
inline constexpr std::uint8_t ORIGIN_EDITOR = 0;
inline constexpr std::uint8_t ORIGIN_HOST = 1;
inline constexpr std::uint8_t ORIGIN_REPLAY = 2;
// A gesture slot's owner when no gesture is open.
inline constexpr std::uint8_t NO_GESTURE = 3;

struct GestureSlot {
    float start = 0.0f;               // the value when the gesture opened
    std::uint8_t owner = NO_GESTURE;  // the origin that opened it
};

class Model {
public:
    // Every value at its spec's default (clamped), no gestures, an empty log and undo stack.
    explicit Model(std::span<const param::ParamSpec> specs);

    // Replays the newest undo (redo) group; false when there is none or any gesture is open.
    bool undo();
    bool redo();
    // Applies one value as a whole gesture of replay origin.
    void replay(std::uint32_t index, float value);

    // True when any parameter has an open gesture.
    bool gesture_open() const;

    std::vector<float> values;
    std::vector<GestureSlot> gestures;
    log::EventLog log;
    undo::UndoStack undo_stack;
    std::vector<binding::EditorRequest> requests;  // taken whole by the editor view
    std::span<const param::ParamSpec> specs;       // parameter index = position in the table
};

// A short-lived handle through which one origin changes the model.
class Edit {
public:
    Edit(Model& model, std::uint8_t origin) : model_(model), origin_(origin) {}

    std::uint8_t origin() const { return origin_; }
    // The current plain value of a parameter.
    float value(std::uint32_t index) const;
    // The model the edit works on, for reading.
    const Model& model() const { return model_; }

    // Clamps the value to its spec and, when its bits differ from the stored ones, stores and logs it.
    void set(std::uint32_t index, float value);
    // A control position through its ParamSpec's curve, then as set.
    void set_normalized(std::uint32_t index, float position);
    // Opens a gesture when none is open on the parameter.
    void begin(std::uint32_t index);
    // Closes the open gesture; an editor gesture that changed the value leaves an undo entry.
    void end(std::uint32_t index);
    // The default as one whole gesture.
    void reset(std::uint32_t index);
    // Open and close an undo group on the model's stack, so gesture ends in between undo
    // as one step: a binding reaches the model only through its edit.
    void begin_group();
    void end_group();
    // One plain value per parameter from index 0, applied as one undo group: each value
    // that differs bit for bit from the current one as begin, set, end.
    void group(std::span<const float> values);
    // Queues a request for the editor view.
    void request(const binding::EditorRequest& request);

private:
    Model& model_;
    std::uint8_t origin_;
};

}  // namespace velloquine_model::model
