// The interface's records are checked where they are declared; this unit makes the
// header compile on its own in every build.
#include "clap_glue/abi.hpp"
