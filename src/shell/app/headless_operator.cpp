/*
 * Answers for an operator who is not there: no call waits for input, so a yes-or-no question gets
 * Yes at once and the server carries on.
 */
#include "shell/app/headless_operator.h"

#include <cstdio>

MsgAnswer HeadlessOperator::ShowMessage(const std::string& text, MsgIcon, MsgButtons buttons) {
    std::fprintf(stderr, "Orvanel: %s\n", text.c_str());
    std::fflush(stderr);
    switch (buttons) {
        case MsgButtons::YesNo: return MsgAnswer::Yes;
        case MsgButtons::OKCancel:
        case MsgButtons::OK: return MsgAnswer::OK;
    }
    return MsgAnswer::OK;
}

void HeadlessOperator::OpenTextFile(const std::string& path) {
    std::fprintf(stderr, "Orvanel: see %s\n", path.c_str());
}

void HeadlessOperator::OpenURL(const std::string& url) { std::fprintf(stderr, "Orvanel: see %s\n", url.c_str()); }

void HeadlessOperator::LogLineAdded(const std::string& line) {
    if (quiet_) return;
    // The line stays in the stdout buffer until a flush, which main does after each batch.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}
