#include "velloquine_core/widget.hpp"
