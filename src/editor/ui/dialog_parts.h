// Pieces the record editor's dialogs share: the read-only domain box, the
// O K and Cancel buttons, labelled rows, and showing a refusal.
#pragma once

#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/refusal.h"
#include "base/platform.h"

namespace editorui {

struct Framed {
    QVBoxLayout* outer;  // the frame, then the buttons
    QGroupBox* frame;
};
// The record dialog's one frame under `caption`. Every record dialog is
// built on it: it keeps its layout's size, cannot be stretched, and its
// title bar offers neither minimise nor maximise.
Framed Frame(QDialog* dialog, const QString& caption);

// A read-only text box with a grey background, out of the tab order.
QLineEdit* ReadOnlyBox(QWidget* parent, const QColor& background = QColor(0xC0, 0xC0, 0xC0));
void SetReadOnly(QLineEdit* box, bool readOnly, const QColor& background = QColor(0xC0, 0xC0, 0xC0));

// A row "label field": the label is the field's buddy and names it for
// screen readers (the text without its colon). Returns the label.
QLabel* AddRow(QFormLayout* form, const QString& label, QWidget* field);
// A small hint line under a field.
QLabel* AddHint(QFormLayout* form, const QString& hint);

struct Buttons {
    QPushButton* ok;
    QPushButton* cancel;
};
// "O K" (the default button) and "Cancel" (Escape), right-aligned.
Buttons AddButtons(QDialog* dialog, QLayout* into);

// Every text box given selects its whole text when it gets the focus.
void SelectOnFocus(QLineEdit* box);

// Shows the refusal's message through the operator and puts the focus on
// `field`.
void Refuse(Operator& op, const Refusal& r, QWidget* field);

}  // namespace editorui
