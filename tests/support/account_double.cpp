#include "support/account_double.hpp"

#include <httplib.h>

#include <chrono>

namespace tarnwick::testing {

AccountDouble::AccountDouble() : server_(std::make_unique<httplib::Server>()) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        AccountRequest r;
        r.method = req.method;
        r.path = req.target;
        r.has_authorization = req.has_header("Authorization");
        r.authorization = req.get_header_value("Authorization");
        r.content_type = req.get_header_value("Content-Type");
        r.body = req.body;
        std::function<AccountReply(const AccountRequest&)> handler;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            handler = handler_;
        }
        AccountReply reply = handler ? handler(r) : AccountReply{};
        if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        if (!reply.content_encoding.empty()) res.set_header("Content-Encoding", reply.content_encoding);
        if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Delete(".*", serve);
    server_->Put(".*", serve);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountDouble::~AccountDouble() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void AccountDouble::on_request(std::function<AccountReply(const AccountRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<AccountRequest> AccountDouble::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace tarnwick::testing
