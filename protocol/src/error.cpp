/*
 * Turns a protocol error into its display text by visiting the variant it holds, and compares the
 * one alternative that carries a C string. The visitor needs a matching overload for each
 * alternative, so adding one without it does not compile.
 */
#include "error.h"

#include <cstring>

namespace tarnwick::protocol {

// Compares characters, since equal texts may sit at different addresses; both pointers must be
// non-null.
bool operator==(const InvalidMessage& a, const InvalidMessage& b) {
    return std::strcmp(a.text, b.text) == 0;
}

std::string ProtocolError::text() const {
    struct Show {
        std::string operator()(const FrameTooLarge& e) const {
            return "frame de " + std::to_string(e.length) + " bytes excede o limite de " +
                   std::to_string(e.limit);
        }
        std::string operator()(const EmptyFrame&) const { return "frame vazio"; }
        std::string operator()(const InvalidPayload& e) const { return "payload inválido: " + e.text; }
        std::string operator()(const EncodeFailed& e) const { return "falha ao codificar: " + e.text; }
        std::string operator()(const InvalidMessage& e) const {
            return std::string("mensagem inválida: ") + e.text;
        }
    };
    return std::visit(Show{}, kind);
}

}  // namespace tarnwick::protocol
