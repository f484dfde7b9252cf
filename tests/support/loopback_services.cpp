// Loopback account and world services for runs of the real client.
//   loopback_services [--map <map document>]
// Prints "ACCOUNT <base>" and "WORLD <port> <fingerprint>", then serves until stdin ends.
// Account: "ana"/"segredo" logs in, 8 characters, tickets for the world below. World: each
// ticket's character joins a realm run by core.realm_host in this program's own script host
// (on the built-in map, or the given one), with a save strong enough to kill a rat in a blow
// or two; welcome, the first state after 1 s, then one merge-patch delta every 100 ms. Input
// goes to the realm's intent and commands to its command. A line "close" on stdin sends the
// client ClosedMessage "Servidor reiniciando"; a line "swell" makes the world hostile: besides
// its deltas it sends one a second that adds a key of 18,000 strings of 200 characters; a
// line "flood" makes it flood: besides its deltas it sends 1,000 compressed deltas a second,
// each with 50 creature_moved events, as fast as the client's socket takes them, until a line
// "calm" ends it (a later "flood" starts another).
// Logged: every account request as "REQUEST <method> <path> bearer=<yes|no>" (never the token
// itself), every input as "INPUT <dx> <dy>", every command as "COMMAND <type>" and every
// swelling delta as "SWELL <count>", and every thousandth flooding delta as "FLOOD <count>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/assets.hpp"
#include "json.hpp"
#include "msgpack.h"
#include "runtime/script_host.hpp"
#include "support/account_double.hpp"
#include "support/world_codec.h"
#include "support/world_server_double.hpp"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "tok-ana";
constexpr int kCharacters = 8;
constexpr const char* kWorldName = "Brisa";
// The joined character: level and fist skill enough to kill a rat in a blow or two.
constexpr int kLevel = 20;
constexpr int kFistSkill = 80;
constexpr int kFloodEvents = 50;

std::mutex g_out;
void say(const std::string& line) {
    std::lock_guard lock(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string character_name(std::int64_t id) { return "Heroi " + std::to_string(id); }

JsonValue character_list() {
    JsonArray list;
    for (int i = 1; i <= kCharacters; ++i) {
        list.push_back(JsonValue(JsonObject{{"id", i},
                                            {"name", character_name(i)},
                                            {"level", 10 + i},
                                            {"world", kWorldName},
                                            {"lastPlayed", "ontem"}}));
    }
    return JsonValue(std::move(list));
}

testing::AccountReply json_reply(int status, const JsonValue& body) {
    return testing::AccountReply{.status = status, .body = protocol::write_json(body)};
}

testing::AccountReply account(const testing::AccountRequest& r, std::uint16_t world_port,
                              const std::string& fingerprint) {
    const bool bearer = r.has_authorization && r.authorization == std::string("Bearer ") + kToken;
    say("REQUEST " + r.method + " " + r.path + " bearer=" + (r.has_authorization ? "yes" : "no"));
    auto body = protocol::parse_json(r.body.empty() ? "null" : r.body);
    const JsonValue request = body ? *body : JsonValue();
    if (r.method == "POST" && r.path == "/v1/sessions") {
        const JsonValue* name = request.find("name");
        const JsonValue* password = request.find("password");
        if (name && password && name->get_string() && password->get_string() && *name->get_string() == "ana" &&
            *password->get_string() == "segredo") {
            return json_reply(200, JsonValue(JsonObject{{"token", kToken}}));
        }
        return json_reply(401, JsonValue(JsonObject{{"error", "Conta ou senha inválida"}}));
    }
    if (!bearer) return json_reply(401, JsonValue(JsonObject{{"error", "Sessão expirada"}}));
    if (r.method == "DELETE" && r.path == "/v1/sessions") return testing::AccountReply{.status = 204};
    if (r.method == "GET" && r.path == "/v1/characters") return json_reply(200, character_list());
    if (r.method == "GET" && r.path == "/v1/worlds") {
        return json_reply(200, JsonValue(JsonArray{JsonValue(JsonObject{{"name", kWorldName}})}));
    }
    if (r.method == "POST" && r.path == "/v1/tickets") {
        const JsonValue* id = request.find("characterId");
        const auto n = id ? id->get_int64() : std::nullopt;
        if (!n || *n < 1 || *n > kCharacters) return json_reply(404, JsonValue(JsonObject{{"error", "Personagem?"}}));
        return json_reply(200, JsonValue(JsonObject{
                                   {"ticket", "ticket-" + std::to_string(*n)},
                                   {"character", character_name(*n)},
                                   {"world", JsonValue(JsonObject{{"name", kWorldName},
                                                                  {"host", "127.0.0.1"},
                                                                  {"port", world_port},
                                                                  {"fingerprint", fingerprint}})},
                               }));
    }
    return json_reply(404, JsonValue(JsonObject{{"error", "Rota desconhecida"}}));
}

class World {
public:
    explicit World(const AssetBundle& bundle) : bundle_(bundle) {}

    // Serves one client after another until `stop`.
    void serve(testing::WorldServerDouble& server, const std::atomic<bool>& stop, std::atomic<bool>& close,
               const std::atomic<bool>& swell, const std::atomic<bool>& flood) {
        while (!stop) {
            if (!server.accept(true, 500ms)) continue;
            play(server, stop, close, swell, flood);
            server.drop();
        }
    }

private:
    void play(testing::WorldServerDouble& server, const std::atomic<bool>& stop, std::atomic<bool>& close,
              const std::atomic<bool>& swell, const std::atomic<bool>& flood) {
        auto hello = server.next_message();
        const auto* h = hello ? std::get_if<protocol::HelloMessage>(&*hello) : nullptr;
        if (!h) return;
        const std::int64_t n = h->ticket.rfind("ticket-", 0) == 0 ? std::atoll(h->ticket.c_str() + 7) : 1;
        const std::string id = "hero-" + std::to_string(n);
        auto host = create_runtime_with_catalog();
        if (!host) {
            say("WORLD-ERROR " + host.error().text);
            return;
        }
        const JsonValue options(JsonObject{{"map", bundle_.map}, {"entities", bundle_.entities}, {"seed", 1}});
        if (!call(*host, "create", {options})) return;
        auto experience = host->call_module_function("core.progression", "expForLevel",
                                                     std::vector<JsonValue>{JsonValue(kLevel)});
        if (!experience) {
            say("WORLD-ERROR " + experience.error().text);
            return;
        }
        const JsonValue fist(JsonObject{{"fist", JsonValue(JsonObject{{"level", kFistSkill}})}});
        const JsonValue character(
            JsonObject{{"name", character_name(n)}, {"experience", std::move(*experience)}, {"skills", fist}});
        if (!call(*host, "join", {JsonValue(id), character})) return;
        server.send(protocol::WelcomeMessage{1, 0, 0});

        JsonValue previous = JsonValue::object();
        auto next_state = std::chrono::steady_clock::now() + 1s;
        auto next_swell = next_state;
        int swollen = 0;
        std::optional<std::chrono::steady_clock::time_point> flood_start;
        std::int64_t flooded = 0, flooded_before = 0;  // in all; before this flood began
        while (!stop) {
            if (close.exchange(false)) {
                server.send(protocol::ClosedMessage{0, "Servidor reiniciando"});
                return;
            }
            // A wait shorter than a whole millisecond never reads the socket.
            while (auto m = server.next_message(5ms)) {
                if (const auto* in = std::get_if<protocol::InputMessage>(&*m)) {
                    say("INPUT " + std::to_string(in->dx) + " " + std::to_string(in->dy));
                    call(*host, "intent", {JsonValue(id), JsonValue(static_cast<int>(in->dx)),
                                           JsonValue(static_cast<int>(in->dy))});
                } else if (const auto* c = std::get_if<protocol::CommandMessage>(&*m)) {
                    auto command = protocol::decode_msgpack_value(c->payload);
                    const JsonValue* type = command ? command->find("type") : nullptr;
                    if (!type || !type->get_string()) continue;
                    say("COMMAND " + std::string(*type->get_string()));
                    call(*host, "command", {JsonValue(id), *command});
                } else if (std::holds_alternative<protocol::LogoutMessage>(*m)) {
                    return;
                }
            }
            if (swell && std::chrono::steady_clock::now() >= next_swell) {
                next_swell = std::chrono::steady_clock::now() + 1s;
                server.send(protocol::StateMessage{testing::state_frame(testing::swelling_delta(swollen++), 1)});
                say("SWELL " + std::to_string(swollen));
            }
            if (!flood) {
                flood_start.reset();
                flooded_before = flooded;
            } else {
                const auto now = std::chrono::steady_clock::now();
                if (!flood_start) flood_start = now;
                const auto due = flooded_before +
                                 std::chrono::duration_cast<std::chrono::milliseconds>(now - *flood_start).count();
                for (; flood && flooded < due; ++flooded) {
                    const JsonValue delta = testing::flooding_delta(flooded * kFloodEvents, kFloodEvents, 0);
                    server.send(protocol::StateMessage{testing::state_frame(delta, 1)});
                    if ((flooded + 1) % 1000 == 0) say("FLOOD " + std::to_string(flooded + 1));
                }
            }
            if (std::chrono::steady_clock::now() < next_state) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            next_state += 100ms;
            auto views = call(*host, "tick", {JsonValue(100)});
            if (!views) return;
            const JsonValue* view = views->find(id);
            if (!view) continue;
            JsonValue delta = testing::merge_diff(previous, *view);
            previous = *view;
            server.send(protocol::StateMessage{testing::state_frame(delta, 0)});
        }
    }

    std::optional<JsonValue> call(ScriptRuntime& host, std::string_view fn, std::initializer_list<JsonValue> args) {
        std::vector<JsonValue> list(args);
        auto r = host.call_module_function("core.realm_host", fn, list);
        if (!r) {
            say("WORLD-ERROR " + r.error().text);
            return std::nullopt;
        }
        return std::move(*r);
    }

    const AssetBundle& bundle_;
};

std::optional<JsonValue> read_map(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto map = protocol::parse_json(text);
    if (!map) return std::nullopt;
    return std::move(*map);
}

}  // namespace

int main(int argc, char** argv) {
    auto bundle = load_embedded_assets();
    if (!bundle) {
        std::fprintf(stderr, "loopback_services: %s\n", bundle.error().text.c_str());
        return 1;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--map") {
        auto map = read_map(argv[2]);
        if (!map) {
            std::fprintf(stderr, "loopback_services: mapa ilegível: %s\n", argv[2]);
            return 1;
        }
        bundle->map = std::move(*map);
    } else if (argc != 1) {
        std::fprintf(stderr, "uso: loopback_services [--map <mapa>]\n");
        return 2;
    }
    testing::WorldServerDouble world_server;
    testing::AccountDouble account_server;
    const std::uint16_t port = world_server.port();
    const std::string fingerprint = world_server.fingerprint();
    account_server.on_request(
        [port, fingerprint](const testing::AccountRequest& r) { return account(r, port, fingerprint); });

    std::atomic<bool> stop{false}, close{false}, swell{false}, flood{false};
    World world(*bundle);
    std::thread serving([&] { world.serve(world_server, stop, close, swell, flood); });
    say("ACCOUNT " + account_server.base());
    say("WORLD " + std::to_string(port) + " " + fingerprint);

    for (std::string line; std::getline(std::cin, line);) {
        if (line == "close") close = true;
        if (line == "swell") swell = true;
        if (line == "flood") flood = true;
        if (line == "calm") flood = false;
    }
    stop = true;
    serving.join();
    return 0;
}
