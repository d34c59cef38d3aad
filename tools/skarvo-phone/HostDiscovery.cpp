// HostDiscovery.cpp
#include "tools/skarvo-phone/HostDiscovery.hpp"

#include "StreamCore/Messages/Spike.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds a paired host on the local network by running avahi-browse as a child process and reading
// its output. find drives the steps: runBrowse collects the text, parseBrowseOutput turns resolved
// lines into services, pick chooses the one whose TXT record names the wanted ID, and endpoint
// gives the address to dial. Lines that do not parse are skipped, while a browse that cannot
// start, times out or fails throws a Discovery error. No state is kept between calls. environ is
// declared so that the child gets this process's environment.
extern char** environ;

namespace skarvo {

namespace {

constexpr std::size_t kResolvedFieldCount = 10; // "=", interface, protocol, name, type, domain, host, address, port, txt

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// avahi-browse writes a service name's dots and backslashes as "\." and "\\", and other
// unusual bytes as a backslash and three decimal digits.
std::string unescapeLabel(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (i + 3 < text.size() && isDigit(text[i + 1]) && isDigit(text[i + 2]) && isDigit(text[i + 3])) {
            // The digits are decimal, not octal: \032 gives 0 + 30 + 2 = 32, a space, so My\032Mac
            // becomes My Mac.
            const int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
            // A number over 255 fits no byte; then just the backslash is dropped, and \999 becomes
            // 999.
            if (value <= 255) {
                out += static_cast<char>(value);
                // Three here and one from the loop's own step pass the four characters of the
                // escape.
                i += 3;
                continue;
            }
        }
        out += text[i + 1];
        ++i;
    }
    return out;
}

// The TXT list as avahi prints it: each entry in double quotes, separated by spaces, with
// '"' and '\' escaped by a backslash and other unusual bytes as a backslash and three
// decimal digits. Nothing is returned for text that is not such a list.
std::optional<std::vector<std::string>> parseTXT(std::string_view text) {
    // Empty text gives an empty list, a valid record without entries, which is not the same as
    // nullopt.
    std::vector<std::string> entries;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (text[i] != '"')
            return std::nullopt;
        ++i;
        std::string entry;
        bool closed = false;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (c == '\\' && i + 1 < text.size()) {
                if (i + 3 < text.size() && isDigit(text[i + 1]) && isDigit(text[i + 2]) && isDigit(text[i + 3])) {
                    const int value = (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
                    // Stricter than unescapeLabel: a number over 255 refuses the whole list, and
                    // with it the line in parseResolvedLine.
                    if (value > 255)
                        return std::nullopt;
                    entry += static_cast<char>(value);
                    i += 4;
                } else {
                    entry += text[i + 1];
                    i += 2;
                }
                continue;
            }
            entry += c;
            ++i;
        }
        // A missing closing quote, as in a line cut short, refuses the list rather than passing on
        // half an entry.
        if (!closed)
            return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<DiscoveredService> parseResolvedLine(std::string_view line) {
    // A carriage return left at the end would follow the TXT list and make parseTXT refuse it.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // The first nine fields hold no unescaped ';' (the name escapes it); the TXT list, last,
    // may hold any byte inside its quotes, so it is taken whole.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (fields.size() + 1 < kResolvedFieldCount) {
        const std::size_t semicolon = line.find(';', start);
        if (semicolon == std::string_view::npos)
            return std::nullopt;
        fields.push_back(line.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    fields.push_back(line.substr(start));
    // avahi-browse marks resolved services with "="; its lines for services that appear or vanish
    // carry no address or port.
    if (fields[0] != "=")
        return std::nullopt;

    DiscoveredService service;
    service.interfaceName = std::string(fields[1]);
    service.protocol = std::string(fields[2]);
    service.name = unescapeLabel(fields[3]);
    service.type = std::string(fields[4]);
    service.domain = std::string(fields[5]);
    service.hostName = std::string(fields[6]);
    service.address = std::string(fields[7]);
    unsigned port = 0;
    const std::string_view portText = fields[8];
    // from_chars stops at the first non-digit without failing, so the end is compared as well: 80x
    // reads as 80 but is refused. The range is checked before the cast, since 65536 cut to 16 bits
    // would become 0.
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;
    service.port = static_cast<std::uint16_t>(port);
    if (service.address.empty())
        return std::nullopt;
    std::optional<std::vector<std::string>> txt = parseTXT(fields[9]);
    if (!txt)
        return std::nullopt;
    service.txt = std::move(*txt);
    return service;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has. The
    // casts matter for bytes above 127, as tolower is undefined for most negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

PhoneError discoveryError(const std::string& message) { return PhoneError(PhoneError::Kind::Discovery, message); }

} // namespace

std::optional<std::string> DiscoveredService::txtValue(std::string_view key) const {
    for (const std::string& entry : txt) {
        const std::size_t equals = entry.find('=');
        // Without "=" in the entry, equals is npos and the whole entry is the key.
        const std::string_view entryKey = std::string_view(entry).substr(0, equals);
        if (!equalIgnoringCase(entryKey, key))
            continue;
        // A key without a value gives an empty string, a missing key nullopt. The first match
        // wins, so a repeat of the key further on is not looked at.
        return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    }
    return std::nullopt;
}

PhoneEndpoint DiscoveredService::endpoint() const {
    // A link-local IPv6 address means nothing without the interface it was seen on.
    const bool linkLocal = protocol == "IPv6" && address.size() >= 4 && equalIgnoringCase(address.substr(0, 4), "fe80") &&
                           address.find('%') == std::string::npos;
    // fe80::1 seen on eth0 becomes fe80::1%eth0; an address that already names its zone stays as
    // it is.
    return PhoneEndpoint{linkLocal ? address + "%" + interfaceName : address, port};
}

std::vector<DiscoveredService> HostDiscovery::parseBrowseOutput(std::string_view output) {
    std::vector<DiscoveredService> services;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos)
            end = output.size();
        if (std::optional<DiscoveredService> service = parseResolvedLine(output.substr(start, end - start)))
            services.push_back(std::move(*service));
        // Steps over the newline; after a last line without one, start lies past the end and the
        // loop stops.
        start = end + 1;
    }
    return services;
}

std::optional<DiscoveredService> HostDiscovery::pick(const std::vector<DiscoveredService>& services,
                                                     const PeerID& hostID) {
    const std::string wanted = hostID.description();
    std::optional<DiscoveredService> firstMatch;
    for (const DiscoveredService& service : services) {
        // An empty optional differs from any string, so a service without the key is skipped too.
        if (service.txtValue(Spike::hostIDTXTKey) != wanted)
            continue;
        // An IPv4 match wins at once, even after an IPv6 one; firstMatch is the answer when no
        // IPv4 entry matches.
        if (service.protocol == "IPv4")
            return service;
        if (!firstMatch)
            firstMatch = service;
    }
    return firstMatch;
}

std::string HostDiscovery::runBrowse(std::chrono::milliseconds timeout) {
    int pipeEnds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child. The duplicate made on its
    // standard output does not carry the flag and so survives the exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw discoveryError(std::string("cannot make a pipe for avahi-browse: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const std::string type(Spike::bonjourType);
    // type must outlive the spawn, as argv points into it. The flags ask for resolved services in
    // parsable form and for an exit once the current ones are listed; without the t, the browse
    // would run into the timeout.
    std::array<char*, 4> argv = {const_cast<char*>("avahi-browse"), const_cast<char*>("-rpt"),
                                 const_cast<char*>(type.c_str()), nullptr};
    pid_t child = 0;
    const int spawnError = posix_spawnp(&child, "avahi-browse", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or read would not see the end of the output after
    // the child exits.
    close(pipeEnds[1]);
    // posix_spawnp returns its error instead of reporting it through errno, so that value goes to
    // strerror.
    if (spawnError != 0) {
        close(pipeEnds[0]);
        throw discoveryError(std::string("cannot start avahi-browse: ") + std::strerror(spawnError));
    }

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    for (;;) {
        // Worked out anew on each pass, so the timeout covers the whole browse and not each piece
        // of output.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd descriptor{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    // The child has not been reaped yet, so its pid cannot belong to another process. Without the
    // kill, waitpid could block for as long as the browse goes on.
    if (timedOut)
        kill(child, SIGKILL); // only the child started above
    int status = 0;
    // Reaps the child before an error is thrown, so no zombie is left; a wait interrupted by a
    // signal is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        throw discoveryError("avahi-browse did not finish within " + std::to_string(timeout.count()) + " ms");
    // A child ended by a signal has no exit status and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw discoveryError("avahi-browse failed (exit status " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                             "); is avahi-daemon running?");
    return output;
}

PhoneEndpoint HostDiscovery::find(const PeerID& hostID, std::chrono::milliseconds timeout) {
    const std::vector<DiscoveredService> services = parseBrowseOutput(runBrowse(timeout));
    const std::optional<DiscoveredService> service = pick(services, hostID);
    // The count in the message tells two cases apart: 0 means nothing of the type was resolved,
    // more means services were found but none with this ID. A host seen on two interfaces counts
    // twice.
    if (!service)
        throw discoveryError("no host with the ID " + hostID.description() + " is advertised as " +
                             std::string(Spike::bonjourType) + " (" + std::to_string(services.size()) +
                             " services of that type found)");
    return service->endpoint();
}

} // namespace skarvo
