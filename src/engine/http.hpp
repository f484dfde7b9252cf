// The one HTTP client: the account worker and the updater each own an agent. Redirects are
// followed only as the caller's policy says, each target checked before anything goes to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct HttpOptions {
    std::chrono::milliseconds timeout{10000};  // the whole call, redirects included
    std::size_t body_limit = 10485760;         // bytes of one reply's body (unpacked)
    std::string ca_file;                       // empty: the system's trust store
    std::optional<std::chrono::milliseconds> connect_timeout;
    bool decode_content = true;  // asks for compressed bodies and unpacks them
    bool path_as_is = true;      // sends "/./" and "/../" in a path as written
    std::string user_agent = "tarnwick-native/0.1.0";  // empty: none
    long buffer_size = 0;                               // 0: the client's own
};

// One request of a chain of redirects.
struct HttpHop {
    std::string url;
    std::string method = "GET";        // "GET", "POST" or "DELETE"
    std::vector<std::string> headers;  // "Name: value"
    const std::string* body = nullptr;  // sent as a POST
};

enum class HttpEnd {
    Done,         // a whole reply (status and body) arrived
    Failed,       // no reply: `error` says why
    Stopped,      // `stop` answered true
    BodyRefused,  // the body passed the limit, or the sink refused it
};

struct HttpReply {
    HttpEnd end = HttpEnd::Failed;
    long status = 0;    // 0 when no status line came
    std::string error;  // the client's text, or the redirect policy's
};

// Receives a reply's body as it arrives, with the reply's status; false aborts the transfer.
using HttpBodySink = std::function<bool(long status, std::string_view bytes)>;
// Asked for a redirect reply (its status and target): the next hop, or the text the call
// ends with (HttpEnd::Failed). Without a policy a redirect reply is the answer.
using RedirectPolicy =
    std::function<std::expected<HttpHop, std::string>(const HttpHop& hop, long status, const std::string& target)>;

class HttpAgent {
public:
    explicit HttpAgent(HttpOptions options = {});
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    const HttpOptions& options() const;

    // Sends `first`, then each redirect the policy follows, within the options' time-out.
    HttpReply fetch(const HttpHop& first, const HttpBodySink& body, const RedirectPolicy& redirects = {});

    // Asked during transfers; true aborts the running one.
    std::function<bool()> stop;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The client's process-wide set-up; done by the first agent, or earlier by a caller that
// starts threads.
void http_global_init();
// Releases the calling thread's TLS state once its agents are gone.
void http_thread_done();

}  // namespace tarnwick
