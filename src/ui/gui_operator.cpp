/*
 * Puts the program's questions and requests to the desktop through Qt. Message boxes run nested
 * event loops, so those open are kept as a stack and each call returns its own answer. Once
 * CloseBoxes has been called, open boxes are answered with their defaults and new ones are not
 * shown, and the follow-up is queued when the outermost box has returned. Notices are passed on to
 * whichever callbacks have been set.
 */
#include "ui/gui_operator.h"

#include "app/dispatch.h"
#include "controls/fixed_window.h"

#include <utility>

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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
    // Reached just for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer GuiOperator::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                   MsgAnswer defaultAnswer) {
    // Nobody is left to answer while the program ends.
    if (closing_) return DefaultAnswerOf(buttons, defaultAnswer);
    QMessageBox box(IconOf(icon), QString::fromUtf8(kProgramName), QString::fromStdString(text),
                    QMessageBox::NoButton, parent_);
    // A command the box names (setcap, a path) can be copied from it.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    switch (buttons) {
        case MsgButtons::OK: box.setStandardButtons(QMessageBox::Ok); break;
        case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MsgButtons::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    // The same function answers unseen boxes above, so the preselected button and the answer given
    // while closing agree.
    switch (DefaultAnswerOf(buttons, defaultAnswer)) {
        case MsgAnswer::Yes: box.setDefaultButton(QMessageBox::Yes); break;
        case MsgAnswer::No: box.setDefaultButton(QMessageBox::No); break;
        case MsgAnswer::OK: box.setDefaultButton(QMessageBox::Ok); break;
        case MsgAnswer::Cancel: box.setDefaultButton(QMessageBox::Cancel); break;
    }
    PlainButtons(&box);
    PlainTitleBar(&box);
    // The box's own loop must not take datagrams in the middle of the
    // handler that asked.
    Dispatch::Hold hold;
    open_.push_back(&box);
    const int pressed = box.exec();
    // Nested boxes return innermost first, so the last entry is this box. The pointer must go
    // before the box, a local, is destroyed.
    open_.pop_back();
    // The zero timer runs the follow-up from the event loop, after the handler that asked has
    // returned. The exchange empties the member, so it is queued once.
    if (open_.empty() && afterBoxes_) QTimer::singleShot(0, std::exchange(afterBoxes_, {}));
    switch (pressed) {
        case QMessageBox::Yes: return MsgAnswer::Yes;
        case QMessageBox::No: return MsgAnswer::No;
        case QMessageBox::Cancel: return MsgAnswer::Cancel;
        // An OK/Cancel box that ended without a button, as reject() ends it, counts as Cancel, not
        // as consent.
        default: return buttons == MsgButtons::OKCancel && box.clickedButton() == nullptr ? MsgAnswer::Cancel
                                                                                           : MsgAnswer::OK;
    }
}

void GuiOperator::CloseBoxes(std::function<void()> then) {
    closing_ = true;
    // While boxes are still unwinding, a second call keeps the first follow-up and drops its own.
    if (afterBoxes_) return;  // already on its way
    afterBoxes_ = std::move(then);
    if (open_.empty()) {
        QTimer::singleShot(0, std::exchange(afterBoxes_, {}));
        return;
    }
    // A copy, so that the loop does not depend on open_ staying the same while buttons are
    // clicked.
    const auto boxes = open_;
    for (QMessageBox* box : boxes) {
        if (QAbstractButton* button = box->defaultButton())
            button->click();
        else
            box->reject();
    }
}

bool GuiOperator::OpenTextFile(const std::string& path) {
    // A relative path is resolved against the working directory first, as a file URL needs a full
    // path.
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

bool GuiOperator::OpenURL(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void GuiOperator::LogLinesAdded(const std::vector<std::string>& lines) {
    // Calling an empty std::function throws, so an unset callback is skipped here and in the
    // notices below.
    if (onLogLines) onLogLines(lines);
}

void GuiOperator::ServiceStateChanged(bool running) {
    if (onServiceState) onServiceState(running);
}

void GuiOperator::DHCPRefresh() {
    if (onDHCPRefresh) onDHCPRefresh();
}

void GuiOperator::Meter(int percent) {
    if (onMeter) onMeter(percent);
}
