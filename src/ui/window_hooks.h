// The windows that the main window's menus open, each made by the module
// that owns it: one line each in window_hooks.cpp. A hook left empty leaves
// its menu entry disabled. Modal openers hold the sockets (Dispatch::Hold)
// around their exec().
#pragma once

#include <functional>

class QWidget;
class Server;

namespace windowHooks {
using Opener = std::function<void(Server& srv, QWidget* owner)>;
extern Opener Options;  // "&Options...", modal
extern Opener About;    // "&About...", modal; closes the splash screen first
extern Opener Splash;   // the About window as start-up splash; closes itself
extern Opener RegDom;   // "Register Internet Domain Name...", modal
extern Opener Query;    // "&DNS Look Up...", not modal, owned by the main window
extern Opener Perm;     // "&Edit DNS Records...", not modal, owned by the main window
// The loading meter: 0..100 shows it at that value, a negative value hides it.
// Paints with repaint(), never by letting events run.
extern std::function<void(QWidget* owner, int percent)> Meter;
// The port the DNS service answers on, which the look-up window asks.
extern int DNSPort;
}  // namespace windowHooks
