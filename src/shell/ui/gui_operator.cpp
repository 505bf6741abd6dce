/*
 * Puts the core's messages, files, links and log lines before the person at the desktop through
 * Qt. ShowMessage blocks in a modal box and turns the button pressed into a MsgAnswer, which
 * ReportError uses to decide whether to call OpenTextFile. Files and links go to the desktop's own
 * handler, and whether it opened them is not checked.
 */
#include "shell/ui/gui_operator.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace {

QMessageBox::Icon IconOf(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::None: return QMessageBox::NoIcon;
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Error: return QMessageBox::Critical;
        case MsgIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer GuiOperator::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    QMessageBox box(IconOf(icon), QString::fromUtf8(kProgramName), QString::fromStdString(text),
                    QMessageBox::NoButton, parent_);
    switch (buttons) {
        case MsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); break;
        case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MsgButtons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes: return MsgAnswer::Yes;
        case QMessageBox::No: return MsgAnswer::No;
        case QMessageBox::Cancel: return MsgAnswer::Cancel;
        // OK lands here, as does a box that ended with no button clicked: that counts as Cancel if
        // Cancel was offered, otherwise as OK.
        default: return buttons == MsgButtons::OKCancel && box.clickedButton() == nullptr ? MsgAnswer::Cancel
                                                                                           : MsgAnswer::OK;
    }
}

void GuiOperator::OpenTextFile(const std::string& path) {
    // A relative path is made absolute first, since a file URL needs the full path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

void GuiOperator::OpenURL(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

void GuiOperator::LogLineAdded(const std::string& line) {
    if (onLogLine) onLogLine(line);
}
