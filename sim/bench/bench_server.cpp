// The bench's HTTP transport: the socket and its limits, the requests read
// from it into HttpRequest and the answers written back, and BenchServer's
// public face. With bench_connection.cpp, which reads the connections, the
// only file of the bench that includes the HTTP library.
#include "sim/bench/bench_server.h"

#include "sim/bench/bench_connection.h"
#include "sim/bench/bench_server_impl.h"
#include "sim/files/output_file.h"

#include <httplib.h>

#include <sys/socket.h>

namespace sim {

namespace {

// A connection that goes quiet closes after this; kRequestDeadline bounds
// one that dribbles.
constexpr std::chrono::seconds kReadTimeout = std::chrono::seconds(3);

std::string listen_address(const std::string& bind, int port) {
    bool ipv6 = bind.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port) + "/";
}

HttpRequest decoded(const httplib::Request& req) {
    HttpRequest out;
    out.method = req.method;
    out.path   = req.path;
    for (const auto& h : req.headers)
        out.headers.emplace(h.first, h.second);
    for (const auto& p : req.params)
        out.params.emplace(p.first, p.second);
    return out;
}

void send(BenchResponse&& answer, httplib::Response& res) {
    // The library answers 200 for a handler that set no status.
    if (answer.status != 0) res.status = answer.status;
    for (const auto& h : answer.headers)
        res.set_header(h.first, h.second);
    if (answer.content_type.empty()) return;
    if (answer.body.empty()) return res.set_content(answer.body, answer.content_type);
    // The library compresses a body set whole whenever the client accepts it,
    // at a cost in CPU that outweighs the bytes it saves to a browser nearby;
    // a body of known length handed over through a provider goes as it is.
    auto body = std::make_shared<const std::string>(std::move(answer.body));
    res.set_content_provider(body->size(), answer.content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

std::string too_late() {
    return "the request did not arrive within " + std::to_string(kRequestDeadline.count()) + " s";
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    BenchResponse answer;
    reply_error(answer, status, message);
    send(std::move(answer), res);
}

} // namespace

struct BenchServer::Transport {
    BenchHttpServer http;
    std::thread thread;
    std::atomic<bool> listen_ended{false};
};

BenchServer::BenchServer(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)), transport_(std::make_unique<Transport>()) {}

// The socket's limits, and every method handed to respond().
static void serve_http(BenchHttpServer& http, BenchServer::Impl& impl) {
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_payload_max_length(kMaxBody);
    http.set_read_timeout(kReadTimeout);
    // An answer goes out as headers then body: without this, the body can
    // wait for the client's delayed acknowledgement of the headers.
    http.set_tcp_nodelay(true);
    http.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
    auto respond = [&impl](const httplib::Request& req, const std::string& body, httplib::Response& res) {
        BenchResponse answer;
        impl.respond(decoded(req), body, answer);
        send(std::move(answer), res);
    };
    auto handler = [respond](const httplib::Request& req, httplib::Response& res) {
        respond(req, req.body, res);
    };
    // Bodies are read here, whatever their transfer encoding, and no further
    // than the limit: the library holds only a length-delimited body to it.
    auto reading = [respond](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content) {
        std::string body;
        // A request with neither a length nor chunks has no body.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
            return respond(req, body, res);
        bool over = false;
        auto take = [&](const char* data, size_t length) {
            over = over || length > kMaxBody - body.size();
            if (!over) body.append(data, length);
            return !over;
        };
        // The library reads a multipart form only part by part; the parts
        // are read to keep to the limit and then dropped, for no route takes
        // a form and the refusal needs only the request's type.
        bool multipart = req.is_multipart_form_data();
        bool whole =
            multipart ? content([](const httplib::MultipartFormData&) { return true; }, take) : content(take);
        if (multipart) body.clear();
        // The library skips a body whose length is over its limit unread.
        if (over || (!whole && req.get_header_value<uint64_t>("Content-Length") > kMaxBody))
            return send_error(res, 413, too_large());
        if (!whole && request_cut_off()) return send_error(res, 408, too_late());
        if (!whole) return send_error(res, 400, "the request's body is cut short or malformed");
        respond(req, body, res);
    };
    http.Get(".*", handler);
    http.Options(".*", handler);
    http.Post(".*", reading);
    http.Put(".*", reading);
    http.Patch(".*", reading);
    http.Delete(".*", reading);
    // What the library itself turns away (too large, malformed) gets a message too.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // An answer of the bench's own has its content type set already.
        if (!res.body.empty() || res.has_header("Content-Type")) return;
        std::string message = "the request was turned away (HTTP " + std::to_string(res.status) + ")";
        if (res.status == 413)
            message = too_large();
        else if (res.status == 414)
            message = "the request's address is too long";
        else if (res.status == 400 && request_cut_off()) {
            res.status = 408;
            message    = too_late();
        } else if (res.status == 400)
            message = "the request is not valid HTTP";
        send_error(res, res.status, message);
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string message = "internal error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            message += std::string(": ") + e.what();
        } catch (...) {
        }
        send_error(res, 500, message);
    });
}

std::unique_ptr<BenchServer> BenchServer::start(const BenchOptions& options, std::string& error,
                                                const BenchSettings& settings) {
    auto impl      = std::make_unique<Impl>();
    impl->options  = options;
    impl->settings = settings;
    if (options.port < 0 || options.port > 65535) {
        error = "port " + std::to_string(options.port) + " is not from 0 to 65535";
        return nullptr;
    }
    std::promise<std::string> ready;
    std::future<std::string> setup = ready.get_future();
    Impl* self                     = impl.get();
    impl->sim_thread               = std::thread([self, &ready] { self->simulate(ready); });
    error                          = setup.get();
    if (!error.empty()) {
        impl->sim_thread.join();
        return nullptr;
    }
    std::unique_ptr<BenchServer> server(new BenchServer(std::move(impl)));
    Impl& s      = *server->impl_;
    Transport& t = *server->transport_;
    s.add_routes();
    serve_http(t.http, s);
    if (!settings.listen) {
        s.port = options.port;
        return server;
    }
    if (options.port == 0) {
        s.port = t.http.bind_to_any_port(options.bind);
    } else {
        s.port = t.http.bind_to_port(options.bind, options.port) ? options.port : -1;
    }
    if (s.port < 0) {
        error = "cannot listen on " + listen_address(options.bind, options.port) +
                " (the port is in use, or the address is not one of this machine's)";
        return nullptr; // the destructor stops the simulation
    }
    t.http.widen_backlog();
    t.thread = std::thread([&t] {
        t.http.listen_after_bind();
        t.listen_ended = true;
    });
    // Until the server runs, stop() would not reach it.
    while (!t.http.is_running() && !t.listen_ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!t.http.is_running()) {
        error = "cannot serve on " + listen_address(options.bind, s.port);
        return nullptr;
    }
    return server;
}

BenchServer::~BenchServer() {
    Impl& s      = *impl_;
    Transport& t = *transport_;
    t.http.stop();
    if (t.thread.joinable()) t.thread.join();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.sim_thread.joinable()) s.sim_thread.join();
}

BenchResponse BenchServer::handle(const BenchRequest& request) {
    HttpRequest req;
    req.method      = request.method;
    size_t question = request.target.find('?');
    req.path        = httplib::detail::decode_url(request.target.substr(0, question), false);
    if (question != std::string::npos) {
        httplib::Params params;
        httplib::detail::parse_query_text(request.target.substr(question + 1), params);
        for (const auto& p : params)
            req.params.emplace(p.first, p.second);
    }
    for (const auto& h : request.headers)
        req.headers.emplace(h.first, h.second);
    BenchResponse answer;
    impl_->respond(req, request.body, answer);
    // The library answers 200 for a handler that set no status.
    if (answer.status == 0) answer.status = 200;
    return answer;
}

bool BenchServer::save_recording(const std::string& folder, std::string& written, std::string& error) {
    std::string text, name;
    written.clear();
    bool ran = impl_->call([&] {
        if (!impl_->recorder.active()) return;
        impl_->end_recording("the bench was stopped");
        text = impl_->last_recording;
        name = impl_->recording_file;
    });
    if (!ran) {
        error = "the bench has stopped already";
        return false;
    }
    if (text.empty()) return true;
    return write_new_file(folder, name, text, written, error);
}

int BenchServer::port() const {
    return impl_->port;
}

std::string BenchServer::address() const {
    return listen_address(impl_->options.bind, impl_->port);
}

} // namespace sim
