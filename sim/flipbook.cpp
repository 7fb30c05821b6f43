/*
 * Builds one HTML page that plays a list of image files as an animation and writes it to path. The
 * frame names become a JavaScript array, and the title and frame rate are inserted between raw
 * string pieces that hold the markup and the script. The whole page is assembled in memory first
 * and then handed to write_file, whose result is the function's result.
 */
#include "sim/cli.h"
#include "sim/output_file.h"
#include "sim/scenario.h"

#include <sstream>

namespace sim {

// The images are not embedded: the page holds their names as given, and the browser resolves
// relative ones against the page's own location.
bool write_flipbook(const std::string& path, const std::string& title, const std::vector<std::string>& frames,
                    int frames_per_second, std::string& error) {
    std::ostringstream out;
    std::string list;
    // The comma goes before each name but the first, so the array literal has no trailing comma.
    for (const std::string& f : frames)
        list += (list.empty() ? "" : ",") + json_string(f);
    // In the script, show wraps around at both ends: with 5 frames, stepping back from index 0
    // gives (-1 + 5) % 5 = 4. schedule clears the pending timer before it sets a new one, so a
    // speed change never leaves two running. The delay is 1000 / (fps * speed) milliseconds, so 10
    // frames per second at speed 2 waits 50.
    out << R"html(<!doctype html>
<html lang="en">
<meta charset="utf-8">
<title>)html"
        << title << R"html(</title>
<style>
  body { background: #161618; color: #ccc; font: 14px sans-serif; margin: 1em; }
  img { display: block; max-width: 100%; image-rendering: auto; border: 1px solid #333; }
  .bar { display: flex; gap: .8em; align-items: center; margin: .6em 0; }
  input[type=range] { flex: 1; }
</style>
<h1>)html"
        << title << R"html(</h1>
<div class="bar">
  <button id="play">Pause</button>
  <button id="back">&larr;</button><button id="next">&rarr;</button>
  <input id="seek" type="range" min="0" value="0">
  <span id="where"></span>
  <label>speed <select id="speed"><option>0.5</option><option selected>1</option><option>2</option><option>4</option></select></label>
</div>
<img id="frame" alt="frame">
<script>
const frames = [)html"
        << list << R"html(];
const fps = )html"
        << frames_per_second << R"html(;
const img = document.getElementById("frame"), seek = document.getElementById("seek");
const where = document.getElementById("where"), play = document.getElementById("play");
const cache = frames.map(f => { const i = new Image(); i.src = f; return i; });
let at = 0, playing = true, timer = null;
seek.max = frames.length - 1;
function show(n) {
  at = (n + frames.length) % frames.length;
  img.src = frames[at];
  seek.value = at;
  where.textContent = (at + 1) + " / " + frames.length + "  " + frames[at];
}
function schedule() {
  clearTimeout(timer);
  if (playing) timer = setTimeout(() => { show(at + 1); schedule(); },
                                  1000 / (fps * parseFloat(document.getElementById("speed").value)));
}
play.onclick = () => { playing = !playing; play.textContent = playing ? "Pause" : "Play"; schedule(); };
document.getElementById("back").onclick = () => { playing = false; play.textContent = "Play"; show(at - 1); };
document.getElementById("next").onclick = () => { playing = false; play.textContent = "Play"; show(at + 1); };
seek.oninput = () => show(parseInt(seek.value, 10));
document.getElementById("speed").onchange = schedule;
show(0);
schedule();
</script>
</html>
)html";
    const std::string page = out.str();
    // Passed with an explicit size taken from page, which must stay alive until the call returns.
    return write_file(path, page.data(), page.size(), Replace::RegularFile, error);
}

} // namespace sim
