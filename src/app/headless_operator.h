// The operator of a server without windows: messages go to standard error
// and take their default answer; log lines go to standard output.
#pragma once

#include "base/platform.h"

class HeadlessOperator : public Operator {
public:
    explicit HeadlessOperator(bool quiet) : quiet_(quiet) {}
    MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons,
                          MsgAnswer defaultAnswer = MsgAnswer::Yes) override;
    bool OpenTextFile(const std::string& path) override;
    bool OpenURL(const std::string& url) override;
    void LogLinesAdded(const std::vector<std::string>& lines) override;
    bool WantsLogLines() const override { return !quiet_; }

private:
    bool quiet_;
};
