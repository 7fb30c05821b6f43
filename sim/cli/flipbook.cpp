/*
 * Writes one HTML page that plays rendered frames at the pace of their simulated times. The frames
 * become three parallel script arrays of names, times and captions, which the fixed player script
 * in kPage reads by a common index. The page refers to the images by name and does not hold them,
 * so the names must resolve from where the page lies. A plain list of names first gets evenly
 * spaced times and empty captions, then takes the same path. Text is escaped by where it lands:
 * the title for HTML, names and captions for a script string.
 */
#include "sim/cli/cli.h"
#include "sim/files/output_file.h"
#include "sim/scenario/scenario.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace sim {

namespace {

// Goes through the input once, so the ampersand that starts a replacement is not itself replaced.
// Single quotes pass unchanged, which is enough for element text, where the title goes.
std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A string for the page's script: a JSON string that cannot end the script
// element, whatever it holds.
std::string script_string(const std::string& text) {
    std::string quoted = json_string(text), out;
    // In JSON text a '<' can stand only inside the quotes, so the script reads the escape back as
    // the same character. The HTML parser looks for the closing script tag without regard to
    // quotes, and with no '<' left it cannot find one here.
    for (char c : quoted)
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

// Gives a number literal for the times array. Four decimals keep neighbouring ticks apart: 1/18 s
// becomes 0.0556 and 2/18 s becomes 0.1111. NaN and infinity would print as words, not numbers,
// and stop the script, so they become 0.0000.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::isfinite(seconds) ? seconds : 0.0);
    return text;
}

// Playback at the simulated pace: each frame stays up until the simulated
// time of the next, divided by the speed; the page says which speed it plays at.
const char* kPage = R"html(<style>
  body { background: #161618; color: #ccc; font: 14px sans-serif; margin: 1em; }
  img { display: block; image-rendering: auto; border: 1px solid #333; }
  .bar { display: flex; gap: .8em; align-items: center; margin: .6em 0; flex-wrap: wrap; }
  input[type=range] { flex: 1; min-width: 10em; }
  #clock { font: 1.6em ui-monospace, monospace; color: #e0a030; font-variant-numeric: tabular-nums; }
  #caption { font-size: 1.25em; color: #eee; margin: .4em 0; min-height: 1.5em; }
  #pace { color: #9aa0a6; }
</style>
<div class="bar">
  <output id="clock" aria-label="simulated time"></output>
  <div id="caption" aria-live="polite"></div>
</div>
<div class="bar">
  <button id="play">Pause</button>
  <button id="back">&larr;</button><button id="next">&rarr;</button>
  <input id="seek" type="range" min="0" value="0" aria-label="frame">
  <span id="where"></span>
  <label>speed <select id="speed">
    <option value="1" selected>real time</option><option value="2">2&times;</option>
    <option value="4">4&times;</option><option value="8">8&times;</option>
  </select></label>
  <label>zoom <select id="zoom">
    <option value="fit" selected>fit</option><option value="1">100%</option>
    <option value="0.75">75%</option><option value="0.5">50%</option>
  </select></label>
</div>
<p id="pace"></p>
<img id="frame" alt="frame">
<script>
const img = document.getElementById("frame"), seek = document.getElementById("seek");
const where = document.getElementById("where"), play = document.getElementById("play");
const clock = document.getElementById("clock"), caption = document.getElementById("caption");
const pace = document.getElementById("pace"), speed = document.getElementById("speed");
const zoom = document.getElementById("zoom");
const cache = frames.map(f => { const i = new Image(); i.src = f; return i; });
const last = frames.length - 1;
let at = 0, playing = true, timer = null;
seek.max = last;
function clockText(s) {
  const m = Math.floor(s / 60), r = s - 60 * m;
  return "T+" + String(m).padStart(2, "0") + ":" + r.toFixed(1).padStart(4, "0");
}
function show(n) {
  at = (n + frames.length) % frames.length;
  img.src = frames[at];
  seek.value = at;
  clock.textContent = clockText(times[at]);
  caption.textContent = captions[at];
  where.textContent = (at + 1) + " / " + frames.length + "  " + frames[at];
  document.body.dataset.frame = at;
}
// "fit" shows the whole panel in the window below the controls; a percentage
// draws it at that share of its pixels, scrolling where it must.
function scale() {
  if (zoom.value === "fit") {
    const top = img.getBoundingClientRect().top + window.scrollY;
    const margin = parseFloat(getComputedStyle(document.body).marginBottom) + 2;
    img.style.width = "auto";
    img.style.maxWidth = "100%";
    img.style.maxHeight = Math.max(100, window.innerHeight - top - margin) + "px";
  } else {
    img.style.maxWidth = img.style.maxHeight = "none";
    img.style.width = Math.round((img.naturalWidth || cache[at].naturalWidth) * parseFloat(zoom.value)) + "px";
  }
}
function rate() { return parseFloat(speed.value); }
function tellPace() {
  const whole = clockText(times[last] || 0).slice(2);
  const r = rate();
  pace.textContent = (playing ? "Playing " : "Paused; plays ") +
    (r === 1 ? "at real time" : "at " + r + "\u00d7 real time") +
    ": the clock is the simulated time of each frame, " + whole + " in all.";
}
function schedule() {
  clearTimeout(timer);
  tellPace();
  if (!playing) return;
  const gap = at < last ? times[at + 1] - times[at] : 1;
  timer = setTimeout(() => { show(at + 1); schedule(); }, 1000 * Math.max(gap, 0) / rate());
}
function stop() { playing = false; play.textContent = "Play"; schedule(); }
play.onclick = () => { playing = !playing; play.textContent = playing ? "Pause" : "Play"; schedule(); };
document.getElementById("back").onclick = () => { stop(); show(at - 1); };
document.getElementById("next").onclick = () => { stop(); show(at + 1); };
seek.oninput = () => show(parseInt(seek.value, 10));
speed.onchange = schedule;
zoom.onchange = scale;
window.addEventListener("resize", scale);
img.addEventListener("load", scale);
show(0);
schedule();
</script>
</html>
)html";

} // namespace

// Expects the frames in order of time, since the player waits for the difference between
// neighbours and counts a negative one as zero. With times 0, 0.5 and 2 at real time, the first
// frame stays 0.5 s, the second 1.5 s, and the last 1 s before playback starts over.
bool write_flipbook(const std::string& path, const std::string& title,
                    const std::vector<FlipbookFrame>& frames, std::string& error) {
    std::string files, times, captions;
    for (const FlipbookFrame& f : frames) {
        // Chosen before files grows and used for all three lists. Even an empty name adds its
        // quotes, so files is empty for the first frame only.
        const char* comma = files.empty() ? "" : ",";
        files += comma + script_string(f.file);
        times += comma + seconds_text(f.seconds);
        captions += comma + script_string(f.caption);
    }
    std::ostringstream out;
    // The arrays have to come before kPage, whose script uses them as soon as it runs.
    out << "<!doctype html>\n<html lang=\"en\">\n<meta charset=\"utf-8\">\n<title>" << html_text(title)
        << "</title>\n<h1>" << html_text(title) << "</h1>\n<script>\nconst frames = [" << files
        << "];\nconst times = [" << times << "];\nconst captions = [" << captions << "];\n</script>\n"
        << kPage;
    const std::string page = out.str();
    return write_file(path, page.data(), page.size(), Replace::RegularFile, error);
}

bool write_flipbook(const std::string& path, const std::string& title, const std::vector<std::string>& frames,
                    int frames_per_second, std::string& error) {
    std::vector<FlipbookFrame> timed;
    // At 18 frames a second, frame 9 gets the time 0.5 s. A rate of zero or less cannot be divided
    // by, so the frames are then one second apart.
    const double step = frames_per_second > 0 ? 1.0 / frames_per_second : 1.0;
    for (size_t i = 0; i < frames.size(); ++i)
        timed.push_back({frames[i], static_cast<double>(i) * step, std::string()});
    return write_flipbook(path, title, timed, error);
}

} // namespace sim
