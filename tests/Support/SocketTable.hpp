// SocketTable.hpp
//
// The system's table of TCP sockets (/proc/net/tcp and tcp6), for tests that must see a socket
// really gone rather than trust the program that closed it: a socket closed with unsent bytes
// or half closed stays in the table, owned by nobody, until the system gives up on it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace skarvo::SocketTable {

// True when the table holds a socket whose local port is `localPort` and whose remote port is
// `remotePort`, in any state but listening.
inline bool holds(std::uint16_t localPort, std::uint16_t remotePort) {
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(path);
        std::string line;
        std::getline(table, line); // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto port = [](const std::string& endpoint) {
                const std::size_t colon = endpoint.rfind(':');
                return colon == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(endpoint.substr(colon + 1), nullptr, 16));
            };
            constexpr const char* kListening = "0A";
            if (state != kListening && port(local) == localPort && port(remote) == remotePort)
                return true;
        }
    }
    return false;
}

} // namespace skarvo::SocketTable
