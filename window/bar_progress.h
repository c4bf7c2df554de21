// The main window's progress bar as both windows drive it: the loader's
// maximum and position, shown by the window's own bar. A maximum of 0 (an
// update of one block, or none) would make a bar with an empty range, which
// shows nothing or a busy animation that outlasts the update; it gets a range
// of one instead, shown full once the block is done.
#pragma once

#include <algorithm>

#include "loader/progress.h"

class BarProgress : public LoaderProgress {
public:
    void setMaximum(int maximum) final {
        single_step_ = maximum <= 0;
        showMaximum(std::max(maximum, 1));
    }
    void setPosition(int position) final { showPosition(single_step_ ? (position >= 0 ? 1 : 0) : position); }
    // Nothing to do: the user-interface thread runs its own event loop.
    void pump() override {}

protected:
    virtual void showMaximum(int maximum) = 0;
    virtual void showPosition(int position) = 0;

private:
    bool single_step_ = false;
};
