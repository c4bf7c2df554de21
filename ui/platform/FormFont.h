// The font of every window: Tahoma where it is installed, otherwise the
// desktop's default sans font, semi-condensed; 11 pixels high (8 points at
// 96 dpi), so the text fits the pixel layout of the windows.
#pragma once

#include <QFont>

QFont FormFont();
