#include "tamrix_dsp/fx/adaa.hpp"

// Everything is inline in the header; this unit keeps the module's pair.
