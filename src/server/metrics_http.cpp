/*
 * Reads one HTTP request for the metrics page from bytes that may arrive in pieces, and builds the
 * reply to it. Feed adds to a buffer and parses it again from the start until the state leaves
 * Partial; from then on the state is final and further bytes are ignored. HttpStatus turns that
 * state, the path and the method into a status code, and HttpResponse writes the header fields and
 * body for it.
 */
#include "server/metrics_http.h"

namespace modStats {

namespace {
bool Token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

std::string_view Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}
}  // namespace

HttpRequestReader::State HttpRequestReader::Feed(std::string_view bytes) {
    if (state_ != State::Partial) return state_;
    // Only what can still belong to the header is kept.
    const size_t room = kMaxRequest + 4 - buf_.size();
    // Parse returns Partial only while the buffer holds at most kMaxRequest bytes, so room is at
    // least 4 here and the subtraction cannot wrap.
    buf_.append(bytes.substr(0, room));
    return state_ = Parse();
}

HttpRequestReader::State HttpRequestReader::Parse() {
    // Some clients end lines with LF alone.
    size_t end = buf_.find("\r\n\r\n");
    size_t endLen = 4;
    // The earlier of the two blank lines ends the header, so a CRLF pair inside a body cannot move
    // an end marked by LF alone.
    if (const size_t lf = buf_.find("\n\n"); lf != std::string::npos && (end == std::string::npos || lf < end)) {
        end = lf;
        endLen = 2;
    }
    if (end == std::string::npos) return buf_.size() > kMaxRequest ? State::TooLarge : State::Partial;
    if (end + endLen > kMaxRequest) return State::TooLarge;
    const std::string_view head(buf_.data(), end);
    const std::string_view line = head.substr(0, head.find('\n'));
    const std::string_view l = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    // METHOD SP target SP HTTP/1.x
    const size_t sp1 = l.find(' ');
    if (sp1 == std::string_view::npos) return State::Malformed;
    const size_t sp2 = l.find(' ', sp1 + 1);
    // Exactly two spaces are accepted: a doubled space or a fourth word makes the line malformed.
    if (sp2 == std::string_view::npos || l.find(' ', sp2 + 1) != std::string_view::npos) return State::Malformed;
    const std::string_view method = l.substr(0, sp1), target = l.substr(sp1 + 1, sp2 - sp1 - 1),
                           version = l.substr(sp2 + 1);
    if (!Token(method) || target.empty() || (version != "HTTP/1.0" && version != "HTTP/1.1")) return State::Malformed;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return State::Malformed;
    // method and target are views into buf_, so they are copied out before it is cleared.
    method_ = method;
    target_ = target;
    buf_.clear();
    buf_.shrink_to_fit();
    return State::Whole;
}

int HttpStatus(const HttpRequestReader& r) {
    switch (r.Now()) {
        case HttpRequestReader::State::TooLarge: return 431;
        case HttpRequestReader::State::Malformed:
        case HttpRequestReader::State::Partial: return 400;
        case HttpRequestReader::State::Whole: break;
    }
    const std::string& t = r.Target();
    const std::string_view path = std::string_view(t).substr(0, t.find('?'));
    // The path is judged before the method: POST /other gets 404, POST /metrics?x=1 gets 405.
    if (path != "/metrics") return 404;
    if (r.Method() != "GET" && r.Method() != "HEAD") return 405;
    return 200;
}

std::string HttpResponse(int status, std::string_view contentType, std::string_view body, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(Reason(status)) + "\r\n";
    out += "Content-Type: ";
    out += contentType;
    // A HEAD reply still gives the length of the body it leaves out.
    out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (status == 405) out += "Allow: GET, HEAD\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head) out += body;
    return out;
}

}  // namespace modStats
