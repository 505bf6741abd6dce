// cSysTray: one icon with a tool tip in the desktop's notification area,
// turning mouse activity on it into events. Buttons: 1 left, 2 right.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

class cSysTray : public QObject {
    Q_OBJECT
public:
    explicit cSysTray(QObject* parent = nullptr);
    ~cSysTray() override;

    [[nodiscard]] bool InTray() const { return added_; }
    void SetInTray(bool on);
    [[nodiscard]] QIcon TrayIcon() const { return icon_; }
    void SetTrayIcon(const QIcon& icon);  // a null icon is ignored
    [[nodiscard]] QString TrayTip() const { return tip_; }
    void SetTrayTip(const QString& tip);  // at most 63 characters are shown
    void SetMenu(QMenu* menu);

    // One activation of the icon as the desktop reports it.
    void SendEvent(QSystemTrayIcon::ActivationReason reason);
    // The desktop's icon itself, for tests and the screenshots.
    [[nodiscard]] QSystemTrayIcon& Icon() { return tray_; }

    static constexpr int kTipLength = 63;

signals:
    void MouseDown(int button);
    void MouseDblClick(int button);

private:
    QSystemTrayIcon tray_;
    QIcon icon_;
    QString tip_;
    bool added_ = false;
};
