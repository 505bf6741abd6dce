// frmAbout: the About window, which is also the splash screen at start-up.
// As a splash it closes itself 3 seconds after it appeared; as the About
// window it stays until O K is pressed or it loses the focus.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class Operator;
class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Splash, About };
    // `op` opens the web link.
    frmAbout(Operator& op, Mode mode, QWidget* parent = nullptr);

    [[nodiscard]] const QTimer& ClosingTimer() const { return closing_; }
    [[nodiscard]] QLabel* WebLink() const { return link_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Operator& op_;
    QTimer closing_;
    QLabel* link_;
    QPushButton* ok_;
};

// The start-up splash, kept in `splash` (its owner's slot for it): shown at
// once, it closes itself after 3 seconds and is then deleted, which empties
// the slot.
frmAbout* ShowSplash(QPointer<frmAbout>& splash, Operator& op, QWidget* owner);
// Closes the splash screen if it is still up (the About command does so
// before it shows the window).
void CloseSplash(const QPointer<frmAbout>& splash);
