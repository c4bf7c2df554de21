#include "link/version.h"

// Gives callers the build's PELORUS_VERSION text through one function.
const char* pelorus_version() { return PELORUS_VERSION; }
