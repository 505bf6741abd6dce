// The operator of a server without windows: messages go to standard error
// and take their default answer; log lines go to standard output.
#pragma once

#include "shell/platform.h"

class HeadlessOperator : public Operator {
public:
    explicit HeadlessOperator(bool quiet) : quiet_(quiet) {}
    MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    void OpenTextFile(const std::string& path) override;
    void OpenURL(const std::string& url) override;
    void LogLineAdded(const std::string& line) override;
    bool WantsLogLines() const override { return !quiet_; }

private:
    bool quiet_;
};
