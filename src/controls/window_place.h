// The size and place of a window, kept across starts in the user's
// configuration folder ($XDG_CONFIG_HOME/orvanel/windows.conf), never in the
// data folder's settings file. A window joins with one line, in its
// constructor, after it has sized itself:
//     RememberPlace(this, "editor");
#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Gives `window` the size and place kept under `key`, back on a screen that
// has become smaller since, and from then on keeps its normal (neither
// minimised nor maximised) size and place, and whether it was maximised,
// each time it hides, closes or goes. A window never shown keeps nothing,
// so what an earlier run kept stays.
void RememberPlace(QWidget* window, const QString& key);

// `frame` moved, and first shrunk to fit if it is larger, so that it lies
// inside `screen`; unchanged when it lies there already.
[[nodiscard]] QRect FitOnScreen(const QRect& frame, const QRect& screen);

// The file the places are kept in.
[[nodiscard]] QString PlacesFile();
