// The placements' pictures for the page: each drawn once per change on the
// simulation thread, encoded as PNG on the request's, and, for a page that
// names the picture it shows, only the rectangle that changed since.
#include "sim/bench/bench_server_impl.h"

#include "sim/bench/bench_request.h"
#include "sim/render/pixels.h"
#include "sim/render/png.h"

namespace sim {

using nlohmann::json;

void BenchServer::Impl::refresh_frame(size_t p) {
    Frame& f = frames[p];
    // A module loaded afresh for a recording has drawn nothing yet: the page
    // keeps the last picture until its first update.
    if (f.valid && host->updates_run() == 0) return;
    std::string key = host->picture_key(static_cast<int>(p));
    if (f.valid && key == f.key) return;
    f.key   = std::move(key);
    f.valid = true;
    f.seq   = ++last_frame_seq;
    f.png.reset();
}

const Image* BenchServer::Impl::draw_frame(size_t p, std::string& error) {
    Frame& f = frames[p];
    if (f.drawn == f.seq && f.drawn != 0) return &f.picture.image;
    FrameChange change;
    bool resized = false;
    if (!host->update_copy(static_cast<int>(p), f.picture, change.box, resized, error)) return nullptr;
    change.from  = f.drawn;
    change.to    = f.seq;
    change.whole = f.drawn == 0 || resized;
    if (change.whole) change.box = {};
    f.changes.push_back(change);
    if (f.changes.size() > kKeptFrameChanges) f.changes.pop_front();
    f.drawn = f.seq;
    return &f.picture.image;
}

bool BenchServer::Impl::changed_since(const Frame& f, unsigned long long since, PixelRect& box) const {
    box = {};
    if (since == f.seq) return true;
    if (f.changes.empty() || f.changes.back().to != f.seq) return false;
    for (auto it = f.changes.rbegin(); it != f.changes.rend(); ++it) {
        if (it->whole) return false;
        box = hull(box, it->box);
        if (it->from == since) return true;
        auto older = std::next(it);
        if (older != f.changes.rend() && older->to != it->from) return false;
    }
    return false;
}

void BenchServer::Impl::prepare_frame(FrameAnswer& a) {
    const int p      = static_cast<int>(a.placement);
    std::string down = host->placement_down(p);
    if (!down.empty()) {
        a.status = 409;
        a.error  = "placement " + std::to_string(p) + " does not run: " + down;
        return;
    }
    refresh_frame(a.placement);
    Frame& f = frames[a.placement];
    a.seq    = f.seq;
    if (a.since >= 0 && f.part.png && f.part.since == static_cast<unsigned long long>(a.since) &&
        f.part.seq == a.seq) {
        a.part = true;
        a.box  = f.part.box;
        a.png  = f.part.png;
        return;
    }
    a.png = f.png;
    if (a.png && a.since < 0) return;
    std::string failed;
    const Image* kept = draw_frame(a.placement, failed);
    if (kept == nullptr) {
        // A module whose host died while it drew: refused with why, as after.
        down     = host->placement_down(p);
        a.status = down.empty() ? 500 : 409;
        a.error  = down.empty() ? "cannot draw " + a.name + ": " + failed
                                : "placement " + std::to_string(p) + " does not run: " + down;
        return;
    }
    a.part = a.since >= 0 && changed_since(f, static_cast<unsigned long long>(a.since), a.box);
    if (a.part && !a.box.empty())
        a.image = crop(*kept, a.box);
    else if (!a.part && !a.png)
        a.image = *kept;
}

bool BenchServer::Impl::encode_frame(FrameAnswer& a) {
    if (a.status != 200 || (a.part && a.box.empty())) return false;
    if (a.png && !(a.part && a.image.width > 0)) return false;
    auto encoded = std::make_shared<std::string>();
    std::string failed;
    if (!encode_png(a.image, *encoded, failed)) {
        a.status = 500;
        a.error  = "cannot draw " + a.name + ": " + failed;
        return false;
    }
    a.png = encoded;
    return true;
}

void BenchServer::Impl::keep_frame(const FrameAnswer& a) {
    if (a.placement >= frames.size()) return;
    Frame& f = frames[a.placement];
    if (f.seq != a.seq) return;
    if (a.part)
        f.part = {static_cast<unsigned long long>(a.since), a.seq, a.box, a.png};
    else
        f.png = a.png;
}

namespace {

std::string rect_text(const PixelRect& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.width()) + "," +
           std::to_string(r.height());
}

// A list of whole numbers separated by commas, each from 0; false for anything else.
bool parse_numbers(const std::string& text, std::vector<long long>& out) {
    out.clear();
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        long long v  = -1;
        if (!parse_whole(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), v) ||
            v < 0)
            return false;
        out.push_back(v);
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

} // namespace

// /api/frame/N.png: placement N as the host draws it now. X-Bench-Frame
// carries the number of the picture, which /api/state also lists. With
// ?since=S, the number of the picture the page shows, the answer may instead
// be the rectangle that changed since, as a PNG placed by X-Bench-Rect
// ("x,y,w,h" in face pixels), or 204 when no pixel changed. The simulation
// thread draws; the request's thread encodes, the slow part, and hands the PNG
// back for the requests that follow.
void BenchServer::Impl::serve_frame(const HttpRequest& req, BenchResponse& res) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    FrameAnswer a;
    a.name = req.path.substr(11);
    if (req.has_param("since") && (!parse_whole(req.param("since"), a.since) || a.since < 0))
        return reply_error(res, 400, "since takes the number of a picture, a whole number from 0");
    std::string bad;
    bool host_missing = false;
    bool ran          = call([&] {
        if (!host) {
            bad          = module_error.empty() ? "no module is loaded" : module_error;
            host_missing = true;
            return;
        }
        long long p = -1;
        bool named  = a.name.size() > 4 && a.name.compare(a.name.size() - 4, 4, ".png") == 0 &&
                     a.name[0] != '-' && parse_whole(a.name.substr(0, a.name.size() - 4), p);
        if (!named || p > last_placement(*host)) {
            bad = "no frame " + shown(json(a.name)) +
                  ": ask for /api/frame/N.png with a placement N from 0 to " +
                  std::to_string(last_placement(*host));
            return;
        }
        a.placement = static_cast<size_t>(p);
        prepare_frame(a);
    });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!bad.empty()) return reply_error(res, host_missing ? 503 : 400, bad);
    if (a.status != 200) return reply_error(res, a.status, a.error);
    if (encode_frame(a)) call([&] { keep_frame(a); });
    if (a.status != 200) return reply_error(res, a.status, a.error);
    res.headers.emplace_back("X-Bench-Frame", std::to_string(a.seq));
    if (a.part && a.box.empty()) {
        res.status = 204;
        return;
    }
    if (a.part) res.headers.emplace_back("X-Bench-Rect", rect_text(a.box));
    set_content(res, *a.png, "image/png");
}

// /api/frames?placements=P,Q,...&since=S,T,...: the pictures of several
// placements in one answer, each as /api/frame/P.png?since=S gives it (since
// 0 or left out: the whole picture). The body is one line of JSON, then the
// PNGs one after another:
//   {"frames":[{"placement":P,"frame":N,"rect":[x,y,w,h],"bytes":B}, ...]}
// "rect" only for a changed rectangle; "bytes" 0 when no pixel changed; a
// placement refused has "status" and "error" instead.
void BenchServer::Impl::serve_frames(const HttpRequest& req, BenchResponse& res) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    std::vector<long long> placements, since;
    if (!req.has_param("placements") || !parse_numbers(req.param("placements"), placements))
        return reply_error(res, 400, "placements takes the numbers of placements, separated by commas");
    if (req.has_param("since") &&
        (!parse_numbers(req.param("since"), since) || since.size() != placements.size()))
        return reply_error(res, 400,
                           "since takes the number of a picture for each placement, separated by commas");
    std::vector<FrameAnswer> answers(placements.size());
    std::string bad;
    int bad_status = 400;
    bool ran       = call([&] {
        if (!host) {
            bad        = module_error.empty() ? "no module is loaded" : module_error;
            bad_status = 503;
            return;
        }
        std::vector<bool> named(host->placement_count(), false);
        for (size_t i = 0; i < placements.size(); ++i) {
            if (placements[i] > last_placement(*host)) {
                bad = "no placement " + std::to_string(placements[i]) + ": placements run from 0 to " +
                      std::to_string(last_placement(*host));
                return;
            }
            if (named[size_t(placements[i])]) {
                bad = "placement " + std::to_string(placements[i]) + " is named twice";
                return;
            }
            named[size_t(placements[i])] = true;
        }
        for (size_t i = 0; i < placements.size(); ++i) {
            FrameAnswer& a = answers[i];
            a.placement    = static_cast<size_t>(placements[i]);
            a.name         = "placement " + std::to_string(placements[i]);
            a.since        = since.empty() || since[i] == 0 ? -1 : since[i];
            prepare_frame(a);
        }
    });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!bad.empty()) return reply_error(res, bad_status, bad);
    // Only the PNGs encoded here are new to keep, as for one placement.
    std::vector<bool> fresh(answers.size());
    bool any = false;
    for (size_t i = 0; i < answers.size(); ++i) {
        fresh[i] = encode_frame(answers[i]);
        any      = any || fresh[i];
    }
    if (any)
        call([&] {
            for (size_t i = 0; i < answers.size(); ++i)
                if (fresh[i]) keep_frame(answers[i]);
        });
    json list = json::array();
    std::string pictures;
    for (const FrameAnswer& a : answers) {
        json entry = {{"placement", a.placement}};
        if (a.status != 200) {
            entry["status"] = a.status;
            entry["error"]  = a.error;
        } else {
            entry["frame"]  = a.seq;
            const bool none = a.part && a.box.empty();
            if (a.part && !none) entry["rect"] = {a.box.x0, a.box.y0, a.box.width(), a.box.height()};
            entry["bytes"] = none ? 0 : a.png->size();
            if (!none) pictures += *a.png;
        }
        list.push_back(entry);
    }
    set_content(res, json_text(json{{"frames", list}}) + "\n" + pictures, "application/octet-stream");
}

} // namespace sim
