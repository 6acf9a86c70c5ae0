#pragma once

#include "router/ip_address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// How a target is asked.
enum class TProbeMethod {
    Auto, // Icmp where the system allows ping sockets, else Tcp
    Icmp, // an echo request through the kernel's unprivileged ping socket
    Tcp,  // a TCP connect, closed at once; a refusal is an answer too
    Http, // a GET judged by NetworkManager's rule
};

std::string_view ProbeMethodName(TProbeMethod method);
std::optional<TProbeMethod> ParseProbeMethod(std::string_view text); // exact lower-case names

// One place to ask: an address or a name, and a port where the method wants one.
struct TProbeTarget {
    std::string Text; // as the user wrote it, for messages
    std::string Host; // a name, or an address's text without brackets
    std::optional<TIpAddress> Literal;
    std::uint16_t Port = 0; // 0: the method's own (443 for tcp, 80 for http)
    std::string Path;       // http: the path and query, from "/"
};

// What one attempt at one target came to.
enum class TAnswerKind {
    Answered,  // an echo reply, a completed or refused connect, the expected HTTP reply
    LoginPage, // an HTTP reply other than the expected one
    NoAnswer,  // nothing within the timeout, or the network had no way there
    NotProbed, // nothing was sent: not permitted, refused by the loopback rule, no such name form
};

struct TProbeAnswer {
    TAnswerKind Kind = TAnswerKind::NoAnswer;
    std::int64_t RttUs = 0; // Answered and LoginPage: from sending to the answer
    std::string Message;    // English: why, or what was seen (a refused connect, a status)
};

std::string_view AnswerKindName(TAnswerKind kind);

// NetworkManager's Connectivity property, as its second opinion, and Absent while it is not
// on the system bus.
enum class TNmConnectivity {
    Absent = -1,
    Unknown = 0,
    None = 1,
    Portal = 2,
    Limited = 3,
    Full = 4,
};

std::string_view NmConnectivityName(TNmConnectivity connectivity);

} // namespace tolvane
