#include "sim/bench/bench_recorder.h"

#include "sim/scenario/scenario.h"
#include "sim/host/tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr int kMaxNameTries   = 100; // names tried for a new file before giving up
constexpr mode_t kNewFileMode = 0644;

// {"NAME": value, ...} with numbers as the trace prints them, so that they
// read back to the same doubles.
std::string named_numbers(const std::vector<std::pair<std::string, double>>& values) {
    std::string out = "{";
    for (const auto& v : values)
        out += (out.size() > 1 ? ", " : "") + json_string(v.first) + ": " + trace_number(v.second);
    return out + "}";
}

// A token as the scenario takes it: decimal-digit tokens as their word in hex.
std::string token_text(const BenchSimulation& host, int id) {
    const TokenInfo* info = find_token(id);
    if (info != nullptr && info->kind == TokenKind::Bcd) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\"0x%X\"", host.token_word(id));
        return buf;
    }
    return trace_number(host.token(id));
}

std::string tokens_step(const BenchSimulation& host, const std::vector<int>& ids, const std::string& note) {
    std::string out = "{";
    if (!note.empty()) out += "\"note\": " + json_string(note) + ", ";
    out += "\"tokens\": {";
    bool first = true;
    for (int id : ids) {
        out += (first ? "\"" : ", \"") + std::to_string(id) + "\": " + token_text(host, id);
        first = false;
    }
    return out + "}}";
}

std::string keys_text(const std::set<int>& keys) {
    std::string out = "[";
    for (int k : keys)
        out += (out.size() > 1 ? ", " : "") + std::to_string(k);
    return out + "]";
}

} // namespace

void BenchRecorder::start(const BenchSimulation& host, const std::string& note) {
    *this   = BenchRecorder();
    active_ = true;
    note_   = note;
    for (size_t i = 0; i < host.placement_count(); ++i)
        gauges_.push_back(host.placement(i).name);
    // The tick has a step of its own; every other token is written, whatever
    // its value, so that the file does not lean on the host's start values.
    std::vector<int> ids;
    for (const TokenInfo& t : token_table())
        if (t.id != TICK18) ids.push_back(t.id);
    steps_.push_back(tokens_step(host, ids, "the bench's values as the recording began"));
    const std::map<std::string, double> sims = host.sim_vars(), vars = host.vars();
    std::vector<std::pair<std::string, double>> sim_values(sims.begin(), sims.end());
    if (!sim_values.empty()) steps_.push_back("{\"sim\": " + named_numbers(sim_values) + "}");
    std::vector<std::pair<std::string, double>> var_values(vars.begin(), vars.end());
    steps_.push_back("{\"vars\": " + named_numbers(var_values) + "}");
    steps_.push_back("{\"fail\": " + keys_text(host.failures()) + "}");
    steps_.push_back(std::string("{\"light\": ") + (host.night() ? "\"night\"" : "\"day\"") + "}");
    steps_.push_back("{\"select\": " + std::to_string(host.selection()) + "}");
    steps_.push_back("{\"tick\": " + trace_number(host.tick()) + "}");
}

std::string BenchRecorder::stop() {
    close_open_step();
    std::string out = text();
    active_         = false;
    return out;
}

std::string BenchRecorder::click_step(const Click& c) {
    std::string out = "{\"click\": {\"gauge\": " + json_string(c.gauge);
    if (c.index != 0) out += ", \"placement\": " + std::to_string(c.index);
    return out + ", \"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
           ", \"hold\": " + std::to_string(c.hold) + "}}";
}

std::string BenchRecorder::text() const {
    std::vector<std::string> steps = steps_;
    if (click_.down)
        steps.push_back(click_step(click_));
    else if (gap_ > 0)
        steps.push_back("{\"update\": " + std::to_string(gap_) + "}");
    std::string out = "{\n  \"note\": " + json_string(note_) + ",\n  \"gauges\": [";
    for (size_t i = 0; i < gauges_.size(); ++i)
        out += (i > 0 ? ", " : "") + json_string(gauges_[i]);
    out += "],\n  \"steps\": [\n";
    for (size_t i = 0; i < steps.size(); ++i)
        out += "    " + steps[i] + (i + 1 < steps.size() ? ",\n" : "\n");
    return out + "  ]\n}\n";
}

size_t BenchRecorder::steps() const {
    return steps_.size() + (click_.down || gap_ > 0 ? 1 : 0);
}

// The updates since the last step become one update step, or the open click
// ends with the updates it held.
void BenchRecorder::close_open_step() {
    if (click_.down) {
        steps_.push_back(click_step(click_));
        click_ = Click();
    } else if (gap_ > 0) {
        steps_.push_back("{\"update\": " + std::to_string(gap_) + "}");
    }
    gap_ = 0;
}

void BenchRecorder::add(std::string step) {
    if (!active_) return;
    close_open_step();
    steps_.push_back(std::move(step));
}

void BenchRecorder::update() {
    if (!active_) return;
    ++updates_;
    if (click_.down)
        ++click_.hold;
    else
        ++gap_;
}

void BenchRecorder::tokens(const BenchSimulation& host, const std::vector<int>& ids) {
    if (!ids.empty()) add(tokens_step(host, ids, ""));
}

void BenchRecorder::vars(const std::vector<std::pair<std::string, double>>& values) {
    if (!values.empty()) add("{\"vars\": " + named_numbers(values) + "}");
}

void BenchRecorder::sim(const std::vector<std::pair<std::string, double>>& values) {
    if (!values.empty()) add("{\"sim\": " + named_numbers(values) + "}");
}

void BenchRecorder::failures(const std::set<int>& keys) {
    add("{\"fail\": " + keys_text(keys) + "}");
}

void BenchRecorder::light(bool night) {
    add(std::string("{\"light\": ") + (night ? "\"night\"" : "\"day\"") + "}");
}

void BenchRecorder::selection(int selection) {
    add("{\"select\": " + std::to_string(selection) + "}");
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
    if (active_ && click_.down) close_open_step();
}

bool write_new_file(const std::string& folder, const std::string& name, const std::string& text,
                    std::string& written, std::string& error) {
    size_t dot             = name.rfind('.');
    const std::string ext  = dot == std::string::npos ? "" : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - ext.size());
    std::string path;
    int fd = -1;
    for (int n = 1; n <= kMaxNameTries && fd < 0; ++n) {
        path = folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
        fd   = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    errno       = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    int failure = done == text.size() ? 0 : (errno != 0 ? errno : EIO);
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
