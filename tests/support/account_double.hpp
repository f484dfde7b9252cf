// A loopback account service for tests: answers every request through a handler the test
// sets, and records what it received.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tarnwick::testing {

struct AccountRequest {
    std::string method;
    std::string path;  // with the query string
    std::string authorization;  // empty when absent
    bool has_authorization = false;
    std::string content_type;
    std::string body;
};

struct AccountReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;          // a redirect target when set
    std::string content_encoding;  // e.g. "gzip" for a body already compressed
    int delay_ms = 0;
};

class AccountDouble {
public:
    // With `tls`, an https server with a certificate for localhost, 127.0.0.1 and `host` made
    // at start; ca_file() names a file holding it for clients that should trust it. Listens on
    // `host` at `port` (0: any free port); throws when it cannot.
    explicit AccountDouble(bool tls = false, std::string host = "127.0.0.1", int port = 0);
    ~AccountDouble();

    int port() const { return port_; }
    const std::string& host() const { return host_; }
    std::string base() const { return (tls_ ? "https://" : "http://") + host_ + ":" + std::to_string(port_); }
    const std::string& ca_file() const { return ca_file_; }
    void on_request(std::function<AccountReply(const AccountRequest&)> handler);
    std::vector<AccountRequest> received() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::string host_;
    std::string ca_file_;
    mutable std::mutex mutex_;
    std::function<AccountReply(const AccountRequest&)> handler_;
    std::vector<AccountRequest> received_;
};

}  // namespace tarnwick::testing
