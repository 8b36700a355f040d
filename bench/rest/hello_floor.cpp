// The REST benchmark's floor: the same HTTP server with a handler that
// answers a fixed small JSON object, no routing and no VM.
//   hello_floor <port> [threads]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/server.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hello_floor <port> [threads]\n");
        return 2;
    }
    morlac::http::Limits limits;
    // As many threads as the REST server runs by default.
    limits.threads = argc > 2 ? std::atoi(argv[2]) : std::max(4, int(std::thread::hardware_concurrency()));
    auto server = morlac::http::Server::open(std::string("127.0.0.1:") + argv[1], limits,
                                             [](const morlac::http::Request&, morlac::http::Response& response) {
                                                 response.headers = {{"Content-Type", "application/json"}};
                                                 response.body = "{\"id\":1,\"nome\":\"ana\",\"ok\":true}\n";
                                             });
    if (!server.ok()) {
        std::fprintf(stderr, "%s\n", server.error().message().c_str());
        return 1;
    }
    (*server)->serve();
    return 0;
}
