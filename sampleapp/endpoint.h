// The ping endpoint: a loopback HTTP server that answers POST /api/ping with 200 when the
// request carries this instance's token.
#pragma once

#include <string>

namespace sampleapp {

struct EndpointInfo {
    bool open = false;         // serving: the running-instance record may name it
    unsigned short port = 0;   // the loopback port, once bound
    std::string token;         // what a ping must carry
    int error = 0;             // Winsock error when the endpoint could not be opened
};

EndpointInfo openEndpoint();
void closeEndpoint();

}  // namespace sampleapp
