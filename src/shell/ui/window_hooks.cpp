/*
 * Defines the hooks that open windows: Options starts with a modal dialog, the others get no
 * target here.
 */
#include "shell/ui/window_hooks.h"

#include "shell/app/dispatch.h"
#include "shell/ui/options.h"

namespace windowHooks {

Opener Options = [](Server& srv, QWidget* owner) {
    frmOptions dialog(srv, owner);
    Dispatch::Hold hold;
    dialog.exec();
};
Opener About;
Opener Splash;
Opener RegDom;
Opener Query;
Opener Perm;
std::function<void(QWidget*, int)> Meter;

}  // namespace windowHooks
