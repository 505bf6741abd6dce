#include "controls/fixed_window.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLayout>

void PlainTitleBar(QWidget* window) {
    Qt::WindowFlags flags = window->windowFlags();
    flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint);
    // Without the customise hint the platform adds back the buttons it thinks a window needs.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
}

void PlainButtons(QWidget* window) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) b->setIcon(QIcon());
}

void FixedDialog(QDialog* dialog) {
    if (QLayout* l = dialog->layout()) l->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setSizeGripEnabled(false);
    PlainTitleBar(dialog);
}
