// An entry control under test in a window of its own, with a second field
// to move the focus to, so leaving the control can be tested.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace guitest {

template <class Control>
struct FieldHost {
    QWidget window;
    Control* control;
    QLineEdit* other;
    FieldHost() {
        control = new Control(&window);
        other = new QLineEdit(&window);
        other->move(0, 40);
        window.resize(320, 80);
        window.show();
        window.activateWindow();
    }
    [[nodiscard]] bool Active() { return QTest::qWaitForWindowActive(&window); }
    // The focus goes to the other field, as a Tab would take it.
    void Leave() {
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

}  // namespace guitest
