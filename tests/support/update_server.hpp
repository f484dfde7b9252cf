// A loopback update server for tests: serves one release and records what it was asked.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tarnwick::testing {

struct ServedRequest {
    std::string path;
    std::string authorization;  // empty when absent
};

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();

    // What the server publishes under /v1/client/<platform>/.
    void publish(const std::string& platform, const std::string& manifest, const std::string& signature,
                 std::map<std::string, std::string> objects);

    // Every reply a redirect with `code` (0: none) to `location`.
    void redirect(int code, std::string location);

    // Knobs.
    std::atomic<int> status_override{0};     // non-zero: every reply gets this status
    std::atomic<int> object_size_delta{0};   // +1 / -1 byte on every object
    // While true, an object body stops after its first 4 KiB piece until it is false again.
    std::atomic<bool> stall{false};

    // Object bodies held by `stall` at this moment.
    int stalled() const { return stalled_.load(); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<ServedRequest> requests();
    void clear_requests();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string platform_, manifest_, signature_;
    int redirect_code_ = 0;
    std::string redirect_location_;
    std::map<std::string, std::string> objects_;
    std::vector<ServedRequest> requests_;
    std::atomic<int> stalled_{0};
};

}  // namespace tarnwick::testing
