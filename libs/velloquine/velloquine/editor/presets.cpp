#include "velloquine/editor/presets.hpp"
