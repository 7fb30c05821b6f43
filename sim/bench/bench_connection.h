// The bench's connections as the transport reads them: each request's head
// and body within a deadline of its own, a Host header counted even where the
// HTTP library drops it, and a worker for every connection up to a limit.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace sim {

// A slow client holds a worker only this long for a request's head and body,
// however often it sends a byte; the library's timeouts are per read.
constexpr std::chrono::seconds kRequestDeadline = std::chrono::seconds(3);
constexpr std::chrono::seconds kKeepAliveWait   = std::chrono::seconds(3); // for a connection's next request
constexpr size_t kKeepAliveRequests             = 100;                     // then the connection closes
// Workers start as connections need them, so that slow clients up to this
// many leave the others answered at once; past it they queue.
constexpr size_t kMaxWorkers = 256;
constexpr int kListenBacklog = 256;

// Whether the request this worker reads failed for its deadline or a quiet
// client, so that the library's 400 for it can say so.
bool request_cut_off();

class BenchHttpServer : public httplib::Server {
  public:
    BenchHttpServer();
    // Lets connections that arrive together wait to be accepted, where the
    // library's own queue of five drops them for a second's retry. After bind.
    void widen_backlog();

  private:
    // Whether the client begins another request on the connection before the
    // keep-alive wait is over and the server still runs.
    bool next_request_arrives(const httplib::Stream& stream) const;
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace sim
