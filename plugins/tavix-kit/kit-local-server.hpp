#pragma once

/* The loopback web server behind "http://absolute/": the engine sends that host's requests to it (the host is mapped
 * to it when the engine starts), each request carries the token of the page that made it, and a request is answered
 * only with a file inside that page's folder. It runs on a thread of its own. */

#include <cstdint>
#include <string>

namespace kit {

/* The request header that carries a page's token (set by the page's request interceptor). */
constexpr const char *kLocalTokenHeader = "X-Tavix-Local-Token";

/* Starts the server on 127.0.0.1, on `preferred_port` when that is free (0: any); returns the port, 0 when it could not
 * listen. A running server keeps its port. */
uint16_t StartLocalFileServer(uint16_t preferred_port = 0);

/* Stops the server and closes its connections; waits for its thread. */
void StopLocalFileServer();

/* The port the server listens on (0 when it does not run). */
uint16_t LocalFileServerPort();

/* The engine switch that sends every request for the host "absolute" to the server at `port`. */
std::string LocalHostSwitch(uint16_t port);

} // namespace kit
