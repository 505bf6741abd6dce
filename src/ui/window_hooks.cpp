/*
 * Fills each hook with code that opens its window. Modal dialogs live on the stack for one exec
 * under a hold; the others are kept through a static pointer and brought to the front when asked
 * for again.
 */
#include "ui/window_hooks.h"

#include <QPointer>

#include "editor/ui/frmperm.h"
#include "lookup/ui/query_window.h"
#include "app/dispatch.h"
#include "server/server.h"
#include "ui/about.h"
#include "ui/meter.h"
#include "ui/options.h"
#include "ui/regdom.h"

namespace windowHooks {

int DNSPort = 53;

namespace {
// A window that is not modal is made once and shown again after that.
template <class W, class Make>
void ShowOnce(QPointer<W>& window, Make make) {
    // QPointer turns null when its window is destroyed, with its owner for example, so the next
    // call makes a new one.
    if (!window) window = make();
    window->show();
    window->raise();
    window->activateWindow();
}
}  // namespace

Opener Options = [](Server& srv, QWidget* owner) {
    frmOptions dialog(srv, owner);
    // Declared after the dialog, so it is destroyed first and the sockets are released before the
    // dialog is torn down.
    Dispatch::Hold hold;
    dialog.exec();
};
Opener About = [](Server& srv, QWidget* owner) {
    CloseSplash();
    frmAbout about(srv.op, frmAbout::Mode::About, owner);
    Dispatch::Hold hold;
    about.exec();
};
Opener Splash = [](Server& srv, QWidget* owner) { ShowSplash(srv.op, owner); };
Opener RegDom = [](Server& srv, QWidget* owner) {
    frmRegDom dialog(srv, owner);
    Dispatch::Hold hold;
    dialog.exec();
};
Opener Query = [](Server& srv, QWidget* owner) {
    static QPointer<frmQuery> window;
    ShowOnce(window, [&] { return new frmQuery(srv, DNSPort, owner); });
};
Opener Perm = [](Server& srv, QWidget* owner) {
    static QPointer<frmPerm> window;
    ShowOnce(window, [&] { return new frmPerm(srv, owner); });
};
std::function<void(QWidget*, int)> Meter = [](QWidget* owner, int percent) { ShowMeter(owner, percent); };

}  // namespace windowHooks
