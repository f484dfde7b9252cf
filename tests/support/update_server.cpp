/*
 * Answers HTTP requests on a loopback port from one release held in memory, on a thread started by
 * the constructor. The single GET handler copies what it needs under mutex_, then builds the reply
 * with the lock released, so a slow body does not block the test. The calls that publish, redirect
 * or read the log take the same mutex and work while the server runs; the atomic knobs are read
 * without it.
 */
#include "support/update_server.hpp"

#include <httplib.h>

#include <chrono>

namespace tarnwick::testing {

UpdateServer::UpdateServer() : server_(std::make_unique<httplib::Server>()) {
    server_->Get(R"(/v1/client/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string body, redirect_location;
        bool found = false, object = false;
        int redirect_code = 0;
        {
            std::lock_guard lock(mutex_);
            redirect_code = redirect_code_;
            redirect_location = redirect_location_;
            // Recorded before any check, so a request that ends in a redirect, a refusal or a 404
            // is in the log too.
            requests_.push_back({req.path, req.get_header_value("Authorization")});
            const std::string platform = req.matches[1];
            const std::string rest = req.matches[2];
            if (platform == platform_) {
                if (rest == "manifest.json") body = manifest_, found = true;
                else if (rest == "manifest.sig") body = signature_, found = true;
                else if (rest.rfind("objects/", 0) == 0) {
                    // Dropping the 8 characters of "objects/" leaves the key: "objects/ab/cd"
                    // looks up "ab/cd".
                    auto it = objects_.find(rest.substr(8));
                    if (it != objects_.end()) body = it->second, found = true, object = true;
                }
            }
        }
        // A redirect wins over status_override, and both win over the 404 for an unknown path.
        if (redirect_code != 0) {
            res.status = redirect_code;
            res.set_header("Location", redirect_location);
            return;
        }
        if (int s = status_override.load()) {
            res.status = s;
            res.set_content("refused", "text/plain");
            return;
        }
        if (!found) {
            res.status = 404;
            return;
        }
        if (object) {
            // The size changes before the length is announced, so the reply stays well-formed HTTP
            // with a wrong-sized object.
            int delta = object_size_delta.load();
            if (delta > 0) body += std::string(static_cast<std::size_t>(delta), 'x');
            if (delta < 0 && !body.empty()) body.resize(body.size() - 1);
        }
        if (object && stall.load()) {
            // The body is sent after this handler has returned, so the provider must share
            // ownership of the string.
            auto shared = std::make_shared<std::string>(std::move(body));
            res.set_content_provider(shared->size(), "application/octet-stream",
                                     [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         // The call at offset 0 passes, so the client gets up to
                                         // 4096 bytes before the hold; an object no longer than
                                         // that goes out whole.
                                         if (offset > 0 && stall.load()) {
                                             ++stalled_;
                                             while (stall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                             --stalled_;
                                         }
                                         std::size_t n = std::min<std::size_t>(length, 4096);
                                         return sink.write(shared->data() + offset, n);
                                     });
            return;
        }
        res.set_content(body, "application/octet-stream");
    });
    // Binding here, before the thread starts, fixes port_ for base(). The wait below then ensures
    // that the destructor's stop() finds a running server to stop.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
    stall = false;  // a held body would keep its worker, and so the stop, waiting
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void UpdateServer::publish(const std::string& platform, const std::string& manifest, const std::string& signature,
                           std::map<std::string, std::string> objects) {
    std::lock_guard lock(mutex_);
    platform_ = platform;
    manifest_ = manifest;
    signature_ = signature;
    objects_ = std::move(objects);
}

void UpdateServer::redirect(int code, std::string location) {
    std::lock_guard lock(mutex_);
    redirect_code_ = code;
    redirect_location_ = std::move(location);
}

std::vector<ServedRequest> UpdateServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void UpdateServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace tarnwick::testing
