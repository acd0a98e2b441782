#pragma once
// The update check's HTTPS client on libcurl: TLS verified, HTTPS only (redirects too, at most
// three), the proxy chosen from the environment in a fixed order, and time limits that end a
// connection attempt or a stalled transfer.

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "updater/updater.hpp"

namespace tav {

// The proxy the environment names: the first of ALL_PROXY, all_proxy, HTTPS_PROXY,
// https_proxy, HTTP_PROXY, http_proxy that is set and holds a valid proxy address ("host:port"
// or "scheme://host:port" with scheme http, https, socks4, socks4a, socks5 or socks5h).
std::optional<std::string> proxy_from_environment();

class HttpClient {
  public:
    explicit HttpClient(HttpSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole body as text (invalid UTF-8 replaced). A failure before the answer, or an
    // HTTP status of 400 and above, is a request failure; a failure while the body arrives
    // is a reading failure (`reading` set).
    struct Failure {
        Error error;
        bool reading = false;
    };
    std::expected<std::string, Failure> get_text(const std::string& url);

    // Streams the body into `sink` in pieces of at most 64 KiB; `on_answer` runs once the
    // answer's status is known to be good, before the first piece. A failure of either ends
    // the transfer with that failure.
    using Sink = std::function<Result<void>(std::span<const char>)>;
    std::expected<void, Failure> get(const std::string& url,
                                     const std::function<Result<void>()>& on_answer,
                                     const Sink& sink);

    const std::optional<std::string>& proxy() const { return proxy_; }

  private:
    HttpSettings settings_;
    std::optional<std::string> proxy_;
    std::optional<std::string> no_proxy_;
    CURL* curl_ = nullptr;
};

}  // namespace tav
