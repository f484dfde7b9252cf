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
    AccountDouble();
    ~AccountDouble();

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void on_request(std::function<AccountReply(const AccountRequest&)> handler);
    std::vector<AccountRequest> received() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::function<AccountReply(const AccountRequest&)> handler_;
    std::vector<AccountRequest> received_;
};

}  // namespace tarnwick::testing
