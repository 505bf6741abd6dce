// The windows the main window's menus open. Modal ones hold the sockets
// (Dispatch::Hold) around their exec(); each one that is not modal is made
// once, kept in the main window's slot for it, and shown again while open.
#include <QPointer>

#include "app/dispatch.h"
#include "editor/ui/frmperm.h"
#include "lookup/ui/query_window.h"
#include "server/server.h"
#include "ui/about.h"
#include "ui/main_window.h"
#include "ui/meter.h"
#include "ui/options.h"
#include "ui/regdom.h"
#include "ui/statistics.h"

void frmMain::OpenOptions() {
    frmOptions dialog(srv_, this);
    Dispatch::Hold hold;
    dialog.exec();
}

void frmMain::OpenAbout() {
    CloseSplash(splash_);
    frmAbout about(srv_.op, frmAbout::Mode::About, this);
    Dispatch::Hold hold;
    about.exec();
}

void frmMain::ShowSplash() { ::ShowSplash(splash_, srv_.op, this); }

void frmMain::OpenRegDom() {
    frmRegDom dialog(srv_, this);
    Dispatch::Hold hold;
    dialog.exec();
}

void frmMain::OpenQuery() { OpenQueryWindow(query_, srv_, dnsPort_, this); }

void frmMain::OpenPerm() {
    if (!perm_) perm_ = new frmPerm(srv_, this);
    perm_->show();
    perm_->raise();
    perm_->activateWindow();
}

void frmMain::OpenStatistics() {
    if (!statistics_) statistics_ = new frmStatistics(srv_, this);
    statistics_->show();
    statistics_->raise();
    statistics_->activateWindow();
}

void frmMain::Meter(int percent) { ShowMeter(meter_, this, percent); }
