#include "updater/http.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace tav {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool valid_proxy(const std::string& value) {
    if (value.empty()) return false;
    std::string address = value.find("://") == std::string::npos ? "http://" + value : value;
    CURLU* url = curl_url();
    if (url == nullptr) return false;
    bool ok =
        curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    if (ok) ok = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) ok = curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    if (ok) {
        const std::string s = ascii_lower(scheme);
        ok = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" ||
             s == "socks5h";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(url);
    return ok;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

struct Transfer {
    const std::function<Result<void>()>* on_answer = nullptr;
    const HttpClient::Sink* sink = nullptr;
    CURL* curl = nullptr;
    bool answered = false;
    bool body_started = false;
    std::optional<Error> own_failure;  // from on_answer or the sink
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->answered) {
        t->answered = true;
        if (t->on_answer != nullptr) {
            if (auto ok = (*t->on_answer)(); !ok) {
                t->own_failure = std::move(ok.error());
                return 0;
            }
        }
    }
    t->body_started = true;
    if (auto ok = (*t->sink)(std::span<const char>(data, n)); !ok) {
        t->own_failure = std::move(ok.error());
        return 0;
    }
    return n;
}

}  // namespace

std::optional<std::string> proxy_from_environment() {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        auto v = env(name);
        if (v && valid_proxy(*v)) return v;
    }
    return std::nullopt;
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
    global_init();
    proxy_ = proxy_from_environment();
    no_proxy_ = env("NO_PROXY");
    if (!no_proxy_) no_proxy_ = env("no_proxy");
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

std::expected<void, HttpClient::Failure> HttpClient::get(
    const std::string& url, const std::function<Result<void>()>& on_answer, const Sink& sink) {
    if (curl_ == nullptr) return std::unexpected(Failure{Error("no HTTP client"), false});
    CURL* c = curl_;
    curl_easy_reset(c);
    char errbuf[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.on_answer = &on_answer;
    t.sink = &sink;
    t.curl = c;
    const std::string agent = std::string("Tavorine/") + program_version + " (pembaruan)";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, long((settings_.stall_timeout.count() + 999) / 1000)));
    if (settings_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file->c_str());
    // The proxy is always set here, so libcurl never picks one from the environment by its
    // own rules: "" means a direct connection.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy_ ? proxy_->c_str() : "");
    if (no_proxy_) curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy_->c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    if (t.own_failure) return std::unexpected(Failure{std::move(*t.own_failure), t.body_started});
    if (rc != CURLE_OK) {
        std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
        if (rc == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            text = "HTTP status " + std::to_string(status);
        }
        Error e(text);
        e.context(url);
        return std::unexpected(Failure{std::move(e), t.body_started});
    }
    if (!t.answered) {  // an empty body: the answer is still good
        t.answered = true;
        if (auto ok = on_answer(); !ok)
            return std::unexpected(Failure{std::move(ok.error()), false});
    }
    return {};
}

std::expected<std::string, HttpClient::Failure> HttpClient::get_text(const std::string& url) {
    std::string body;
    auto got = get(
        url, [] { return Result<void>{}; },
        [&](std::span<const char> piece) -> Result<void> {
            // An answer this big is not the service's: it never sends more than a few KiB.
            if (body.size() + piece.size() > 16u << 20)
                return fail(tr("the answer is too long", "jawabannya terlalu panjang"));
            body.append(piece.data(), piece.size());
            return {};
        });
    if (!got) return std::unexpected(std::move(got.error()));
    if (is_valid_utf8(body)) return body;
    std::string text;
    std::size_t pos = 0;
    while (pos < body.size()) append_utf8(text, next_code_point(body, pos));
    return text;
}

}  // namespace tav
