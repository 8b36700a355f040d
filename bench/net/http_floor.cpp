// The floor and the server of the HTTP benchmark: `serve PORT` answers every request on 127.0.0.1 with a small body; `get URL N [keep]` makes N sequential GETs straight on libcurl (a fresh handle per request, or one kept handle with "keep") and prints the seconds they took.
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kAnswer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: %s\r\n\r\nHello, world!";

// One connection: requests in turn, answered until the client closes (or
// asks to close). The clients are sequential, so the server answers on its
// one thread: no thread start per connection to blur the figures.
void answer(int fd) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            pending.append(buffer, static_cast<size_t>(got));
        }
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        const bool close = head.find("Connection: close") != std::string::npos;
        char reply[256];
        const int size = std::snprintf(reply, sizeof reply, kAnswer, close ? "close" : "keep-alive");
        if (::send(fd, reply, static_cast<size_t>(size), MSG_NOSIGNAL) != size || close) {
            ::close(fd);
            return;
        }
    }
}

int serve(int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
        std::perror("listen");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) answer(fd);
    }
}

size_t keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// What a built-in does at the least for one GET: a handle set up for the
// request, the body kept, the status read.
bool get(CURL* handle, const char* url) {
    std::string body;
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    long status = 0;
    return curl_easy_perform(handle) == CURLE_OK &&
           curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
           body == "Hello, world!";
}

int getMany(const char* url, int count, bool keepHandle) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* kept = keepHandle ? curl_easy_init() : nullptr;
    // One request before the clock starts, as the program makes one.
    CURL* first = kept ? kept : curl_easy_init();
    if (!get(first, url)) return 1;
    if (!kept) curl_easy_cleanup(first);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        CURL* handle = kept ? kept : curl_easy_init();
        const bool ok = get(handle, url);
        if (!kept) curl_easy_cleanup(handle);
        if (!ok) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 1;
        }
    }
    if (kept) curl_easy_cleanup(kept);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", took.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(std::atoi(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "get") == 0)
        return getMany(argv[2], std::atoi(argv[3]), argc == 5 && std::strcmp(argv[4], "keep") == 0);
    std::fprintf(stderr, "usage: http_floor serve PORT | get URL N [keep]\n");
    return 2;
}
