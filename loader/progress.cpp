/*
 * Holds the installed progress pointer without owning it; the caller keeps the object alive.
 */
#include "loader/progress.h"

namespace {
LoaderProgress* current = nullptr;
}

LoaderProgress* espcomm_set_progress(LoaderProgress* progress) {
    LoaderProgress* previous = current;
    current = progress;
    return previous;
}

LoaderProgress* espcomm_progress() { return current; }
