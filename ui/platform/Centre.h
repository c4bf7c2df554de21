// Window placement: centred on the screen, or centred over another window.
#pragma once

class QWidget;

void CentreOnScreen(QWidget* window);
// Centred over `over`; on the screen when `over` is null or hidden.
void CentreOver(QWidget* window, const QWidget* over);
