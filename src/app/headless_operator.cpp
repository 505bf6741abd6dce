#include "app/headless_operator.h"

#include <cstdio>

MsgAnswer HeadlessOperator::ShowMessage(const std::string& text, MsgIcon, MsgButtons buttons,
                                        MsgAnswer defaultAnswer) {
    std::fprintf(stderr, "Orvanel: %s\n", text.c_str());
    std::fflush(stderr);
    return DefaultAnswerOf(buttons, defaultAnswer);
}

// Nobody is at a desktop: the path or address is printed, which is as far
// as opening can go.
bool HeadlessOperator::OpenTextFile(const std::string& path) {
    std::fprintf(stderr, "Orvanel: see %s\n", path.c_str());
    return true;
}

bool HeadlessOperator::OpenURL(const std::string& url) {
    std::fprintf(stderr, "Orvanel: see %s\n", url.c_str());
    return true;
}

void HeadlessOperator::LogLinesAdded(const std::vector<std::string>& lines) {
    if (quiet_) return;
    for (const auto& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}
