// Helpers of the editor's widget tests: a field's label, a check that no
// text of a window is cut, and screenshots when ORVANEL_SHOTS names a folder.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace editorgui {

// The text of the label whose buddy is `w`; "" when none.
inline QString LabelOf(QWidget* w) {
    for (QLabel* l : w->window()->findChildren<QLabel*>())
        if (l->buddy() == w) return l->text();
    return {};
}

// Every visible label and button is at least as wide as its text needs.
inline void CheckTextsFit(QWidget* window) {
    for (QLabel* l : window->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(window) || l->text().isEmpty() || l->wordWrap()) continue;
        QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable("cut: " + l->text()));
    }
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->text().isEmpty()) continue;
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable("cut: " + b->text()));
    }
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        QVERIFY2(g->width() >= g->fontMetrics().horizontalAdvance(g->title()) + 8, qPrintable("cut: " + g->title()));
}

// Types `keys` one at a time into whichever widget has the focus, as a
// keyboard does (a "." in an address box moves the focus on).
inline void Type(const QString& keys) {
    for (QChar c : keys) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

// Saves the window's picture as NAME.png in $ORVANEL_SHOTS, if set.
inline void Shot(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("ORVANEL_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

}  // namespace editorgui
