#include "velloquine_core/raster.hpp"
