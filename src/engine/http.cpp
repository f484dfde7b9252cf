/*
 * Sends HTTP requests through one reusable libcurl handle per agent and follows redirects itself.
 * HttpAgent::fetch sets one deadline, calls Impl::send for each hop and asks the caller's policy
 * where a redirect may lead. During a send, libcurl calls on_body and on_progress, which share a
 * Transfer that feeds the sink and records why a transfer was cut short. The handle is reset and
 * reused without a lock, so fetches on one agent must not overlap.
 */
#include "engine/http.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <mutex>

namespace tarnwick {

namespace {

constexpr const char* kTimedOut = "tempo esgotado";

struct FreeSlist {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Lives on send's stack for one hop, so the body limit starts afresh after each redirect. The two
// flags tell a deliberate abort from a network failure, as libcurl reports each as an error.
struct Transfer {
    CURL* curl = nullptr;
    const HttpBodySink* sink = nullptr;
    const std::function<bool()>* stop = nullptr;
    std::size_t limit = 0;
    std::size_t received = 0;
    long status = 0;
    bool refused = false;
    bool stopped = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    // received never exceeds limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // received, a piece of 3 is refused whole and the sink does not see it. Redirect bodies reach
    // the sink too, hence the status argument.
    if (n > t->limit - t->received || (*t->sink && !(*t->sink)(t->status, std::string_view(data, n)))) {
        t->refused = true;
        return 0;  // aborts the transfer
    }
    t->received += n;
    return n;
}

// libcurl calls this repeatedly during a transfer, even while no data arrives, so a stop request
// also ends a stalled one.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop && *t->stop && (*t->stop)()) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

struct HopResult {
    HttpReply reply;
    std::optional<std::string> redirect;  // the target of a redirect reply
};

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Threads may still run while the process exits: no cleanup at exit under them.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// Acts on the calling thread only, so it belongs after that thread's last HTTP work.
void http_thread_done() { OPENSSL_thread_stop(); }

struct HttpAgent::Impl {
    HttpOptions options;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};

    // Sends one request with the time that is left.
    HopResult send(const HttpHop& hop, std::chrono::milliseconds left, const HttpBodySink& sink,
                   const std::function<bool()>& stop) {
        CURL* c = curl.get();
        // Reset first, so no method or body of the previous request leaks into this one; the
        // kept connections survive it.
        curl_easy_reset(c);
        const HttpOptions& o = options;
        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        if (o.connect_timeout) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout->count()));
        // fetch handles redirects, so that the policy sees each target before it is requested.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // on_body then receives decoded bytes, and the body limit counts those.
        if (o.decode_content) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (o.path_as_is) curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        if (!o.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
        if (o.buffer_size > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, o.buffer_size);
        if (!o.ca_file.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
        } else {
#ifdef _WIN32
            // A player's machine has no bundle file: the system's certificate store is the trust.
            curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
        }
        Transfer t;
        t.curl = c;
        t.sink = &sink;
        t.stop = &stop;
        t.limit = o.body_limit;
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        // A header name with nothing after the colon removes it, so a POST does not wait for a
        // "100 Continue" reply.
        std::unique_ptr<curl_slist, FreeSlist> headers(curl_slist_append(nullptr, "Expect:"));
        for (const std::string& h : hop.headers) {
            if (curl_slist* next = curl_slist_append(headers.get(), h.c_str())) {
                // Append normally returns the same head; without the release, reset would free the
                // list it is about to keep.
                headers.release();
                headers.reset(next);
            }
        }
        // A body makes the request a POST whatever the method says. libcurl does not copy the
        // bytes, so hop.body must outlive the perform call.
        if (hop.body) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body->data());
        } else if (hop.method == "DELETE") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

        HopResult r;
        const CURLcode rc = curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.reply.status);
        char* location = nullptr;
        // The URL belongs to the handle, so it is copied before the next reset.
        if (rc == CURLE_OK && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
            r.redirect = location;
        }
        if (rc == CURLE_OK) r.reply.end = HttpEnd::Done;
        else if (t.stopped) r.reply.end = HttpEnd::Stopped;
        else if (t.refused) r.reply.end = HttpEnd::BodyRefused;
        else r.reply.end = HttpEnd::Failed;
        if (rc != CURLE_OK) r.reply.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        // The list and the error buffer end with this call while the handle lives on, so it must
        // not keep pointers to them.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
        return r;
    }
};

HttpAgent::HttpAgent(HttpOptions options) : impl_(std::make_unique<Impl>()) {
    http_global_init();
    impl_->options = std::move(options);
    impl_->curl.reset(curl_easy_init());
}

HttpAgent::~HttpAgent() = default;

const HttpOptions& HttpAgent::options() const { return impl_->options; }

HttpReply HttpAgent::fetch(const HttpHop& first, const HttpBodySink& body, const RedirectPolicy& redirects) {
    if (!impl_->curl) return HttpReply{HttpEnd::Failed, 0, "cliente HTTP indisponível"};
    // One deadline covers all hops: with 10 seconds in total, a first hop of 7 leaves 3 for the
    // rest.
    const auto deadline = std::chrono::steady_clock::now() + impl_->options.timeout;
    HttpHop hop = first;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so under a millisecond counts as expired; passed on, a timeout
        // of 0 would mean no limit to libcurl.
        if (left.count() <= 0) return HttpReply{HttpEnd::Failed, 0, kTimedOut};
        HopResult r = impl_->send(hop, left, body, stop);
        // Without a policy, a redirect reply is returned as it is.
        if (r.reply.end != HttpEnd::Done || !r.redirect || !redirects) return r.reply;
        auto next = redirects(hop, r.reply.status, *r.redirect);
        // A refusal keeps the redirect's status beside the policy's message. Hops are not counted
        // here, so ending a redirect loop early is up to the policy.
        if (!next) return HttpReply{HttpEnd::Failed, r.reply.status, std::move(next.error())};
        hop = std::move(*next);
    }
}

}  // namespace tarnwick
