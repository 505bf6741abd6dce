// The operator with windows: Qt's own message boxes, titled with the
// program's name, and the desktop's editor and browser.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"

class QMessageBox;
class QWidget;

class GuiOperator : public Operator {
public:
    // The boxes' parent window; may be null.
    void SetParent(QWidget* parent) { parent_ = parent; }
    // Where the notices go: the main window (and standard output).
    std::function<void(const std::vector<std::string>&)> onLogLines;
    std::function<void(bool running)> onServiceState;
    std::function<void()> onDHCPRefresh;  // the window rebuilds once per batch
    std::function<void(int percent)> onMeter;

    MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons,
                          MsgAnswer defaultAnswer = MsgAnswer::Yes) override;
    bool OpenTextFile(const std::string& path) override;
    bool OpenURL(const std::string& url) override;
    void LogLinesAdded(const std::vector<std::string>& lines) override;
    bool WantsLogLines() const override { return static_cast<bool>(onLogLines); }
    void ServiceStateChanged(bool running) override;
    void DHCPRefresh() override;
    void Meter(int percent) override;

    // The program is ending: every box open now closes as if its default
    // button were pressed, later ones give their default answer unseen, and
    // `then` runs from the event loop once the handlers that opened the
    // boxes have returned.
    void CloseBoxes(std::function<void()> then);
    [[nodiscard]] bool BoxOpen() const { return !open_.empty(); }

private:
    QWidget* parent_ = nullptr;
    std::vector<QMessageBox*> open_;  // innermost last
    bool closing_ = false;
    std::function<void()> afterBoxes_;
};

// The program's name, the title of its message boxes.
inline constexpr const char* kProgramName = "Orvanel";
