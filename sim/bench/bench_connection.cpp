#include "sim/bench/bench_connection.h"

#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kStopCheck{
    100}; // how often a connection waiting for its next request looks for stop()

// Waits until the socket is ready for events or the time is up.
bool wait_for(socket_t sock, short events, Clock::duration wait) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    if (ms <= 0) return false;
    pollfd p{sock, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 60'000)));
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void address_of(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip   = host;
    port = std::atoi(service);
}

// A connection's socket, buffered, whose reads fail once the request in hand
// is past its deadline. It counts the head's Host lines as they go by, since
// the library keeps no header without a value.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(socket_t sock, Clock::duration read_timeout, Clock::duration write_timeout)
        : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    void start_request(Clock::time_point deadline) {
        deadline_   = deadline;
        host_lines_ = 0;
        line_.clear();
        in_head_ = true;
    }
    size_t host_lines() const { return host_lines_; }
    bool has_buffered() const { return off_ < len_; }

    // Whether a read failed for the deadline or a quiet client: the
    // connection is out of step with its requests then, and closes.
    bool cut_off() const { return cut_off_; }

    bool is_readable() const override {
        if (has_buffered()) return true;
        Clock::duration left = deadline_ - Clock::now();
        cut_off_             = !wait_for(sock_, POLLIN, std::min(left, read_timeout_));
        return !cut_off_;
    }
    bool is_writable() const override { return wait_for(sock_, POLLOUT, write_timeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (!has_buffered()) {
            if (!is_readable()) return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buf_, sizeof buf_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            off_ = 0;
            len_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, len_ - off_);
        std::memcpy(ptr, buf_ + off_, n);
        off_ += n;
        if (in_head_) watch_head(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            address_of(addr, len, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            address_of(addr, len, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // The start of each line of the head, up to its end at an empty line.
    void watch_head(const char* data, size_t n) {
        static const std::string kHost = "host:";
        for (size_t i = 0; i < n && in_head_; ++i) {
            char c = data[i];
            if (c == '\n') {
                in_head_ = !(line_.empty() || line_ == "\r");
                line_.clear();
                continue;
            }
            if (line_.size() < kHost.size()) {
                line_ += c;
                if (line_.size() == kHost.size() &&
                    strncasecmp(line_.c_str(), kHost.c_str(), kHost.size()) == 0)
                    ++host_lines_;
            }
        }
    }

    socket_t sock_;
    Clock::duration read_timeout_, write_timeout_;
    Clock::time_point deadline_ = Clock::now();
    char buf_[4096];
    size_t off_ = 0, len_ = 0;
    std::string line_;
    bool in_head_         = false;
    size_t host_lines_    = 0;
    mutable bool cut_off_ = false;
};

// Workers started as tasks find none idle, up to a limit; they last until shutdown.
class GrowingPool : public httplib::TaskQueue {
  public:
    explicit GrowingPool(size_t max_workers) : max_(max_workers) {}
    ~GrowingPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && workers_.size() < max_) workers_.emplace_back([this] { work(); });
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return; // stopping, with every job done
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    size_t idle_   = 0;
    bool stopping_ = false;
};

// The connection this worker reads, for request_cut_off().
thread_local const DeadlineStream* t_connection = nullptr;

} // namespace

bool request_cut_off() {
    return t_connection != nullptr && t_connection->cut_off();
}

BenchHttpServer::BenchHttpServer() {
    new_task_queue = [] { return new GrowingPool(kMaxWorkers); };
    // What the library says of keep-alive in its answers, as the loop below keeps it.
    set_keep_alive_timeout(kKeepAliveWait.count());
    set_keep_alive_max_count(kKeepAliveRequests);
}

void BenchHttpServer::widen_backlog() {
    ::listen(svr_sock_, kListenBacklog);
}

bool BenchHttpServer::next_request_arrives(const httplib::Stream& stream) const {
    const auto& connection  = static_cast<const DeadlineStream&>(stream);
    Clock::time_point until = Clock::now() + kKeepAliveWait;
    while (is_running()) {
        if (connection.has_buffered()) return true;
        Clock::duration left = until - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        if (wait_for(connection.socket(), POLLIN, std::min<Clock::duration>(left, kStopCheck))) return true;
    }
    return false;
}

bool BenchHttpServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(
        sock, std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    // The first request's deadline runs from the connection, so that one
    // which sends nothing goes as soon as one that dribbles.
    Clock::time_point start = Clock::now();
    bool ok                 = true;
    bool closed             = false;
    t_connection            = &stream;
    for (size_t served = 0; served < kKeepAliveRequests && !closed && is_running(); ++served) {
        if (served > 0) {
            if (!next_request_arrives(stream)) break;
            start = Clock::now();
        }
        stream.start_request(start + kRequestDeadline);
        bool last = served + 1 == kKeepAliveRequests;
        ok        = process_request(stream, last, closed, [&stream](httplib::Request& req) {
            // Host lines the library dropped for want of a value still count.
            for (size_t n = req.get_header_value_count("Host"); n < stream.host_lines(); ++n)
                req.headers.emplace("Host", "");
        });
               if (!ok || stream.cut_off()) break;
    }
    t_connection = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace sim
