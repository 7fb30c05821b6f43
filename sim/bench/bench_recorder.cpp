/*
 * Turns what happens on the bench into the steps of a scenario, and saves text under a new file
 * name. Updates are not written one by one: they are counted in an open step, which is either a
 * gap between changes or a click that is held. Any other change first closes that open step and
 * then adds its own, so the steps stay in the order things happened. A recording has to be started
 * before the calls that add steps have any effect.
 */
#include "sim/bench/bench_recorder.h"

#include "sim/host/tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// With the name itself as the first try, the last one ends in "-100".
constexpr int kMaxNameTries   = 100; // names tried for a new file before giving up
constexpr mode_t kNewFileMode = 0644;

// The tokens as the host holds them, decimal-digit tokens as their words.
std::vector<std::pair<int, double>> token_values(const BenchHost& host, const std::vector<int>& ids) {
    std::vector<std::pair<int, double>> values;
    for (int id : ids) {
        const TokenInfo* info = find_token(id);
        // A 32-bit word fits a double exactly, so the cast loses nothing. An id that is not in the
        // table is read as a plain value.
        bool word             = info != nullptr && info->kind == TokenKind::Bcd;
        values.emplace_back(id, word ? static_cast<double>(host.token_word(id)) : host.token(id));
    }
    return values;
}

} // namespace

// The recorder is reset first, so no click, gap or count of an earlier recording carries over.
void BenchRecorder::start(const BenchHost& host, const std::string& note) {
    *this   = BenchRecorder();
    active_ = true;
    std::vector<std::string> gauges;
    for (size_t i = 0; i < host.placement_count(); ++i)
        gauges.push_back(host.placement(i).name);
    writer_ = ScenarioWriter(note, gauges);
    // The tick has a step of its own; every other token is written, whatever
    // its value, so that the file does not lean on the host's start values.
    std::vector<int> ids;
    for (const TokenInfo& t : token_table())
        if (t.id != TICK18) ids.push_back(t.id);
    writer_.tokens(token_values(host, ids), "the bench's values as the recording began");
    // Copies held once each: the simulation hands its maps out by value.
    const std::map<std::string, double> sims = host.sim_vars(), vars = host.vars();
    std::vector<std::pair<std::string, double>> sim_values(sims.begin(), sims.end());
    if (!sim_values.empty()) writer_.sim(sim_values);
    writer_.vars({vars.begin(), vars.end()});
    writer_.fail(host.failures());
    writer_.light(host.night());
    writer_.select(host.selection());
    writer_.tick(host.tick());
}

// A click still down is written with the updates it has held so far. The writer and the counts are
// kept, so steps() and updates() still answer for the finished recording.
std::string BenchRecorder::stop() {
    close_open_step();
    std::string out = text();
    active_         = false;
    return out;
}

// Static and given its writer, so that text() can finish a copy while close_open_step finishes the
// real one. A click is written even when it held no update; a gap of 0 writes nothing.
void BenchRecorder::write_open_step(ScenarioWriter& writer, const Click& c, int gap) {
    if (c.down)
        writer.click(c.gauge, c.index, c.x, c.y, c.hold);
    else if (gap > 0)
        writer.update(gap);
}

std::string BenchRecorder::text() const {
    ScenarioWriter writer = writer_;
    write_open_step(writer, click_, gap_);
    return writer.text();
}

size_t BenchRecorder::steps() const {
    return writer_.steps() + (click_.down || gap_ > 0 ? 1 : 0);
}

// Resets both counters together, so at most one of the click and the gap is open at a time.
void BenchRecorder::close_open_step() {
    write_open_step(writer_, click_, gap_);
    click_ = Click();
    gap_   = 0;
}

bool BenchRecorder::begin_step() {
    if (!active_) return false;
    close_open_step();
    return true;
}

// Example: a press, three updates, a release, two updates and a light change give a click with
// hold 3, an update step of 2 and the light step.
void BenchRecorder::update() {
    if (!active_) return;
    ++updates_;
    if (click_.down)
        ++click_.hold;
    else
        ++gap_;
}

void BenchRecorder::tokens(const BenchHost& host, const std::vector<int>& ids) {
    // The empty test comes first, so that an empty change does not split a run of updates into two
    // steps.
    if (!ids.empty() && begin_step()) writer_.tokens(token_values(host, ids));
}

void BenchRecorder::vars(const std::vector<std::pair<std::string, double>>& values) {
    if (!values.empty() && begin_step()) writer_.vars(values);
}

void BenchRecorder::sim(const std::vector<std::pair<std::string, double>>& values) {
    if (!values.empty() && begin_step()) writer_.sim(values);
}

void BenchRecorder::failures(const std::set<int>& keys) {
    if (begin_step()) writer_.fail(keys);
}

void BenchRecorder::light(bool night) {
    if (begin_step()) writer_.light(night);
}

void BenchRecorder::selection(int selection) {
    if (begin_step()) writer_.select(selection);
}

// A press releases any button that is down, as the host's press does, and
// opens a click that counts the updates it is held.
void BenchRecorder::press(const BenchPlacement& placement, int x, int y, bool repeating) {
    if (!active_) return;
    close_open_step();
    click_           = Click();
    click_.down      = true;
    click_.gauge     = placement.name;
    click_.index     = placement.index;
    click_.x         = x;
    click_.y         = y;
    click_.repeating = repeating;
}

void BenchRecorder::release() {
    // With no click down this does nothing, so a stray release leaves the gap counting.
    if (active_ && click_.down) close_open_step();
}

bool write_new_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string& written, std::string& error) {
    // Only the last dot counts: "run.a.json" becomes "run.a-2.json", and a name without a dot gets
    // the number at its end.
    size_t dot             = name.rfind('.');
    const std::string ext  = dot == std::string::npos ? "" : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - ext.size());
    std::string path;
    int fd = -1;
    for (int n = 1; n <= kMaxNameTries && fd < 0; ++n) {
        path = folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        // O_EXCL makes the check and the creation one step, so a file made meanwhile by another
        // process is not overwritten. Only EEXIST leads to another name; other errors end the
        // search.
        fd   = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // Cleared so that a write that stops short without setting an error is reported as EIO below.
    errno       = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A write may take only part of the text; the next round goes on from there.
        done += static_cast<size_t>(n);
    }
    int failure = done == text.size() ? 0 : (errno != 0 ? errno : EIO);
    // Errors can show up as late as fsync or close, so both are checked. The first failure is the
    // one reported, and the file is closed in either case before it is removed.
    if (::fsync(fd) != 0 && failure == 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        ::unlink(path.c_str());
        error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    written = path;
    return true;
}

} // namespace sim
