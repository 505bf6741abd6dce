/*
 * Wraps the desktop's tray icon, remembers what it was given and turns activations into mouse
 * signals. A double click has its own signal, and other reasons are dropped.
 */
#include "ui/systray.h"

cSysTray::cSysTray(QObject* parent) : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, &cSysTray::SendEvent);
}

cSysTray::~cSysTray() { SetInTray(false); }

void cSysTray::SetInTray(bool on) {
    // Repeated calls with the same state do nothing, so the destructor may call this freely.
    if (on == added_) return;
    added_ = on;
    tray_.setVisible(on);
}

void cSysTray::SetTrayIcon(const QIcon& icon) {
    if (icon.isNull()) return;
    icon_ = icon;
    tray_.setIcon(icon);
}

void cSysTray::SetTrayTip(const QString& tip) {
    // The full text is kept for TrayTip; only the shown copy is cut.
    tip_ = tip;
    tray_.setToolTip(tip.left(kTipLength));
}

void cSysTray::SetMenu(QMenu* menu) { tray_.setContextMenu(menu); }

void cSysTray::SendEvent(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: emit MouseDown(1); break;
        case QSystemTrayIcon::Context: emit MouseDown(2); break;
        case QSystemTrayIcon::DoubleClick: emit MouseDblClick(1); break;
        default: break;  // the middle button raises nothing
    }
}
