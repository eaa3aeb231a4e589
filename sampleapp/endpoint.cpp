/*
 * Listens on a loopback port picked by the system and answers HTTP requests on one worker thread,
 * one client at a time. For each client the thread collects the request head, decides the status
 * from it, reads the body away and sends a short text reply. The opening side fills the shared
 * endpoint state before the thread starts; closing sets a flag, closes the listener to wake the
 * thread and then waits for it. The define must stand before stdlib.h, which declares rand_s only
 * when it is set.
 */
#define _CRT_RAND_S
#include "endpoint.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <string_view>

namespace sampleapp {
namespace {

constexpr std::size_t maxRequestHead = 16 * 1024;
constexpr std::size_t maxRequestBody = 64 * 1024;

// The opening and closing side owns listener and thread. The worker gets its socket as a parameter
// and reads only closing and info.token here, so clearing listener does not disturb it.
struct Endpoint {
    SOCKET listener = INVALID_SOCKET;
    std::atomic<bool> closing{false};
    HANDLE thread = nullptr;
    EndpointInfo info;
};
Endpoint endpoint;

// 128 bits from the system's generator (RtlGenRandom behind rand_s).
std::string randomHex() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 4; ++i) {
        unsigned int word = 0;
        rand_s(&word);
        // Takes the lowest four bits first, so 0x1234ABCD becomes "dcba4321". Each word gives
        // eight digits, 32 in all.
        for (int b = 0; b < 8; ++b, word >>= 4) hex += digits[word & 0xF];
    }
    return hex;
}

// Header names only; the setup's own no-case compare lives in its logic, which this
// stand-in does not link.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The same time whatever the first difference, so the token cannot be guessed by timing.
bool sameToken(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    // A differing bit stays set in diff to the end, so only equal strings leave it 0.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

// A carriage return is cut only at the end, where splitting the head at line feeds leaves it.
std::string_view trimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Answer {
    int status;
    const char* reason;
};

// Decides the answer from the request head (request line and headers, no blank line).
Answer answerFor(std::string_view head, std::size_t& bodyLength) {
    // Set first, so that the early 400 for a bad request line leaves the caller a defined length.
    bodyLength = 0;
    const std::size_t lineEnd = head.find('\n');
    const std::string_view requestLine = trimSpace(head.substr(0, lineEnd));
    const std::size_t sp1 = requestLine.find(' ');
    // Passes a missing first space on as npos; searching from npos + 1 would wrap round to the
    // start of the line.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return {400, "Bad Request"};
    const std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // The query does not count: "/api/ping?x=1" is matched as "/api/ping". Without a question mark
    // the target stays whole.
    target = target.substr(0, target.find('?'));

    int tokens = 0;
    bool tokenMatches = false;
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimSpace(line.substr(colon + 1));
        if (equalsIgnoringAsciiCase(name, "x-aiquillsift-token")) {
            ++tokens;
            tokenMatches = sameToken(value, endpoint.info.token);
        } else if (equalsIgnoringAsciiCase(name, "content-length")) {
            std::size_t n = 0;
            for (char c : value) {
                // The size test comes before the next digit is added, so n can reach 655369 at
                // most and cannot overflow.
                if (c < '0' || c > '9' || n > maxRequestBody) return {400, "Bad Request"};
                n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            bodyLength = n;
        }
    }
    // Decided only after all headers are read, because serveClient needs the body length for a
    // refusal too. The path is judged before the method, and the method before the token.
    if (target != "/api/ping") return {404, "Not Found"};
    if (method != "POST") return {405, "Method Not Allowed"};
    // Two token headers are ambiguous: refused like a wrong one.
    if (tokens == 1 && tokenMatches) return {200, "OK"};
    return {403, "Forbidden"};
}

// Handles one request and leaves closing the socket to serveLoop. A head that is too long, cut off
// or timed out gets no answer at all.
void serveClient(SOCKET client) {
    // Short: one stalled client must not hold up the setup's 2-second ping for long.
    const DWORD timeoutMs = 2000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);

    std::string data;
    std::size_t headEnd = std::string::npos;
    char buffer[4096];
    // Searches all the data again after each read, since the blank line may arrive split over two
    // of them.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxRequestHead) return;
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t bodyLength = 0;
    const Answer answer = answerFor(std::string_view(data).substr(0, headEnd), bodyLength);
    // Read the body away: closing with unread input would reset the connection under
    // the client before it has read the answer.
    std::size_t bodyHad = data.size() - (headEnd + 4);
    // A 400 can stop the header scan halfway, so no length is relied on then. A failed read only
    // ends the draining; the answer is still sent.
    while (answer.status != 400 && bodyHad < bodyLength) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bodyHad += static_cast<std::size_t>(got);
    }

    std::string body = std::string(answer.reason) + "\n";
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (answer.status == 405) response += "Allow: POST\r\n";
    response += "\r\n" + body;
    std::size_t sent = 0;
    // send may take only part of the bytes, so the loop goes on from where the last call stopped.
    while (sent < response.size()) {
        const int n = send(client, response.data() + sent, static_cast<int>(response.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(client, SD_SEND);
}

DWORD WINAPI serveLoop(void* param) {
    const SOCKET listener = reinterpret_cast<SOCKET>(param);
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            // The listener is closed on the way out; any other failure is passing.
            if (endpoint.closing || WSAGetLastError() == WSAENOTSOCK) return 0;
            // Keeps a lasting accept failure from spinning the thread at full load.
            Sleep(50);
            continue;
        }
        serveClient(client);
        closesocket(client);
    }
}

bool open() {
    EndpointInfo& info = endpoint.info;
    WSADATA wsa;
    // WSAStartup returns its error code itself; WSAGetLastError cannot be used before it has
    // succeeded.
    if (int e = WSAStartup(MAKEWORD(2, 2), &wsa)) {
        info.error = e;
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        info.error = WSAGetLastError();
        return false;
    }
    // Keeps another socket from binding the same port by address reuse while this one holds it.
    const BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
    // Port 0 lets the system choose a free one; getsockname below reads back which.
    addr.sin_port = 0;
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Fetched before closesocket, which may replace the last error.
        info.error = WSAGetLastError();
        closesocket(s);
        return false;
    }
    endpoint.listener = s;
    info.port = ntohs(addr.sin_port);
    // Must be set before CreateThread, as the worker reads the token without a lock.
    info.token = randomHex();
    endpoint.thread = CreateThread(nullptr, 0, serveLoop, reinterpret_cast<void*>(s), 0, nullptr);
    if (!endpoint.thread) {
        info.error = static_cast<int>(GetLastError());
        closesocket(s);
        endpoint.listener = INVALID_SOCKET;
        return false;
    }
    return true;
}

}  // namespace

EndpointInfo openEndpoint() {
    endpoint.info.open = open();
    return endpoint.info;
}

void closeEndpoint() {
    // Set before the listener closes: the accept that fails from it makes serveLoop look at this
    // flag.
    endpoint.closing = true;
    if (endpoint.listener != INVALID_SOCKET) {
        closesocket(endpoint.listener);
        endpoint.listener = INVALID_SOCKET;
    }
    if (endpoint.thread) {
        // Waits two seconds at most, so a worker still busy with a client cannot block the exit
        // for good.
        WaitForSingleObject(endpoint.thread, 2000);
        CloseHandle(endpoint.thread);
        endpoint.thread = nullptr;
    }
    WSACleanup();
}

}  // namespace sampleapp
