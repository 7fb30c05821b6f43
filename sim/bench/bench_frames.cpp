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

// /api/frame/N.png: placement N as the host draws it now. X-Bench-Frame
// carries the number of the picture, which /api/state also lists. With
// ?since=S, the number of the picture the page shows, the answer may instead
// be the rectangle that changed since, as a PNG placed by X-Bench-Rect
// ("x,y,w,h" in face pixels), or 204 when no pixel changed. The simulation
// thread draws; the request's thread encodes, the slow part, and hands the PNG
// back for the requests that follow.
void BenchServer::Impl::serve_frame(const HttpRequest& req, BenchResponse& res) {
    if (req.method != "GET" && req.method != "HEAD") return reply_error(res, 405, "use GET for " + req.path);
    const std::string name = req.path.substr(11);
    long long since        = -1;
    if (req.has_param("since") && (!parse_whole(req.param("since"), since) || since < 0))
        return reply_error(res, 400, "since takes the number of a picture, a whole number from 0");
    std::shared_ptr<const std::string> png;
    Image image;
    std::string bad, failed, gone;
    bool host_missing = false, part = false;
    PixelRect box;
    size_t placement       = 0;
    unsigned long long seq = 0;
    bool ran               = call([&] {
        if (!host) {
            bad          = module_error.empty() ? "no module is loaded" : module_error;
            host_missing = true;
            return;
        }
        long long p = -1;
        bool named  = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 && name[0] != '-' &&
                     parse_whole(name.substr(0, name.size() - 4), p);
        if (!named || p > last_placement(*host)) {
            bad = "no frame " + shown(json(name)) +
                  ": ask for /api/frame/N.png with a placement N from 0 to " +
                  std::to_string(last_placement(*host));
            return;
        }
        placement        = static_cast<size_t>(p);
        std::string down = host->placement_down(static_cast<int>(p));
        if (!down.empty()) {
            gone = "placement " + std::to_string(p) + " does not run: " + down;
            return;
        }
        refresh_frame(placement);
        Frame& f = frames[placement];
        seq      = f.seq;
        if (since >= 0 && f.part.png && f.part.since == static_cast<unsigned long long>(since) &&
            f.part.seq == seq) {
            part = true;
            box  = f.part.box;
            png  = f.part.png;
            return;
        }
        png = f.png;
        if (png && since < 0) return;
        const Image* kept = draw_frame(placement, failed);
        if (kept == nullptr) return;
        part = since >= 0 && changed_since(f, static_cast<unsigned long long>(since), box);
        if (part && !box.empty())
            image = crop(*kept, box);
        else if (!part && !png)
            image = *kept;
    });
    if (!ran) return reply_error(res, 503, "the bench is shutting down");
    if (!bad.empty()) return reply_error(res, host_missing ? 503 : 400, bad);
    if (!gone.empty()) return reply_error(res, 409, gone);
    if (!failed.empty()) {
        // A module whose host died while it drew: refused with why, as after.
        std::string down;
        call([&] { down = host ? host->placement_down(static_cast<int>(placement)) : std::string(); });
        if (!down.empty())
            return reply_error(res, 409, "placement " + std::to_string(placement) + " does not run: " + down);
        return reply_error(res, 500, "cannot draw " + name + ": " + failed);
    }
    res.headers.emplace_back("X-Bench-Frame", std::to_string(seq));
    if (part && box.empty()) {
        res.status = 204;
        return;
    }
    if (!png || (part && image.width > 0)) {
        auto encoded = std::make_shared<std::string>();
        if (!encode_png(image, *encoded, failed))
            return reply_error(res, 500, "cannot draw " + name + ": " + failed);
        png = encoded;
        call([&] {
            Frame& f = frames[placement];
            if (f.seq != seq) return;
            if (part)
                f.part = {static_cast<unsigned long long>(since), seq, box, png};
            else
                f.png = png;
        });
    }
    if (part)
        res.headers.emplace_back("X-Bench-Rect", std::to_string(box.x0) + "," + std::to_string(box.y0) + "," +
                                                     std::to_string(box.width()) + "," +
                                                     std::to_string(box.height()));
    set_content(res, *png, "image/png");
}

} // namespace sim
