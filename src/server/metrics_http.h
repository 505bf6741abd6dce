// The metrics page's side of HTTP: reading one request, bounded, as its
// bytes arrive, and the reply to it. One request per connection; every
// reply closes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace modStats {

class HttpRequestReader {
public:
    static constexpr size_t kMaxRequest = 8192;  // request line and header fields

    enum class State { Partial, Whole, TooLarge, Malformed };

    // Takes the next bytes of the connection. Bytes after the header's end
    // (a body) are ignored.
    State Feed(std::string_view bytes);
    [[nodiscard]] State Now() const { return state_; }
    // Once whole: the method and the target (the path and any query).
    [[nodiscard]] const std::string& Method() const { return method_; }
    [[nodiscard]] const std::string& Target() const { return target_; }

private:
    State Parse();
    std::string buf_;
    std::string method_, target_;
    State state_ = State::Partial;
};

// The whole reply to a request in `state` (Whole, TooLarge or Malformed):
// status line, header fields and body. `page` makes the metrics text,
// called only when the request asks for it.
template <class Page>
std::string HttpReply(const HttpRequestReader& r, Page page);

// The reply for `status` with `body`; HEAD gets the header only.
[[nodiscard]] std::string HttpResponse(int status, std::string_view contentType, std::string_view body, bool head);

// The status a whole request gets: 200 for GET or HEAD of /metrics (a query
// after it is ignored), 405 for another method there, 404 for any other
// path; 400 for a malformed request and 431 for one over kMaxRequest.
[[nodiscard]] int HttpStatus(const HttpRequestReader& r);

template <class Page>
std::string HttpReply(const HttpRequestReader& r, Page page) {
    const int status = HttpStatus(r);
    const bool head = r.Now() == HttpRequestReader::State::Whole && r.Method() == "HEAD";
    if (status == 200) return HttpResponse(200, "text/plain; version=0.0.4; charset=utf-8", page(), head);
    return HttpResponse(status, "text/plain; charset=utf-8", {}, head);
}

}  // namespace modStats
