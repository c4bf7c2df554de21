/*
 * Centres a window by its outer frame, title bar included, within a screen's free area or another
 * window's frame.
 */
#include "ui/platform/Centre.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

void centreIn(QWidget* window, const QRect& area) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    // move() takes the frame's corner, so the client area's corner would be wrong here.
    window->move(frame.topLeft());
}

}  // namespace

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        centreIn(window, screen->availableGeometry());
}

void CentreOver(QWidget* window, const QWidget* over) {
    if (over && over->isVisible())
        centreIn(window, over->frameGeometry());
    else
        CentreOnScreen(window);
}
