// Windows whose size is fixed: their title bars offer neither minimise nor
// maximise, which would do nothing or, for a dialog, leave its owner blocked
// behind an icon.
#pragma once

class QDialog;
class QWidget;

// The title bar keeps the title and the close button only. Call before
// the window shows.
void PlainTitleBar(QWidget* window);

// The window's buttons that have a caption show no picture beside it, as
// in every dialog of the program, whatever the desktop's theme adds to
// Qt's standard buttons. Call once the buttons exist.
void PlainButtons(QWidget* window);

// The dialog keeps its layout's size, growing or shrinking with it when rows
// show or hide but never stretched by hand, under a plain title bar.
void FixedDialog(QDialog* dialog);
