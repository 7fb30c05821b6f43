/*
 * Starts a child process on three pipes and exchanges JSON lines, and raw pixels after some of
 * them, with it under time limits. Each request is numbered, sent as one line and answered by one
 * line, so calls on a client must not overlap. Bytes read ahead wait in a buffer shared by the
 * line and pixel readers. Whatever breaks this exchange ends the child through one function, which
 * reaps it and records why; a mere refusal leaves it usable. Children not yet reaped are also
 * listed for the whole process, so that they can all be killed at once.
 */
#include "sim/bench/pipe_client.h"

#include "sim/bench/bench_request.h"
#include "sim/render/damage.h"
#include "sim/scenario/pipe_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// POSIX leaves this declaration to the program; start copies the variables from it for the child.
extern char** environ;

namespace sim {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// What the child wrote to its standard error last, kept for messages.
constexpr size_t kErrorTailBytes = 2048;
// The most that one call of fill takes from the child; the buffer lies on the stack.
constexpr size_t kReadChunk      = 64 * 1024;
// How long a child that was told to end (its input closed) has to do so.
constexpr std::chrono::milliseconds kEndGrace{2000};
// How often a child's end is looked for: first soon after it was told to end
// or killed, which most children take a fraction of a millisecond to do,
// then less and less often, up to the longest step.
constexpr std::chrono::microseconds kFirstWaitStep{100};
// Doubling from 100 microseconds gives 200, 400 and so on to 6400, and then this longest step each
// time.
constexpr std::chrono::microseconds kWaitStep{10000};

// Whole seconds as such, and a limit under a second or between them in ms.
std::string seconds_text(std::chrono::milliseconds limit) {
    // 1500 gives "1500 ms" and 2000 gives "2 s", so a limit is never shown rounded.
    if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
    return std::to_string(limit.count() / 1000) + " s";
}

// Leaves -1 behind, so closing twice does nothing and cannot hit a number that has since been
// given to another file.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Other flags of the descriptor are kept. Only this process's ends are set so; the child's ends
// are open files of their own and go on blocking.
bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Writes without the process being killed by SIGPIPE when the child has
// gone: the signal is held back in this thread and taken off again.
ssize_t write_quietly(int fd, const char* data, size_t size) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    // A SIGPIPE already waiting before the write belongs to someone else and has to be left in
    // place, so it is noted first.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        timespec none{0, 0};
        // Takes off the signal that this write raised, without waiting. Were it left pending,
        // restoring the mask below would deliver it and by default kill the process.
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls after the write may change errno, which send reads to tell a full pipe from a
    // closed one.
    errno = saved;
    return n;
}

// Takes a wait status from waitpid: an exit with 3 reads "exited with status 3", and a kill names
// the signal's number and, where known, its text.
std::string status_text(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int s            = WTERMSIG(status);
        const char* name = strsignal(s);
        return "was killed by signal " + std::to_string(s) + (name ? std::string(" (") + name + ")" : "");
    }
    return "ended with wait status " + std::to_string(status);
}

// The last line of what the child wrote to its standard error.
std::string last_line(const std::string& tail) {
    // Line ends at the tail's end are skipped first: "a\nb\r\n" gives "b". A tail of nothing but
    // line ends gives an empty text.
    size_t end = tail.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    size_t start = tail.find_last_of('\n', end);
    return tail.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// The children started and not yet reaped, and whether each leads its group:
// what kill_child_hosts ends. A child leaves it just before it is reaped, so
// that no number killed here can have passed to another process.
std::mutex children_mutex;
// Guarded by children_mutex; true means that the child's whole process group is killed, false the
// child alone.
std::map<pid_t, bool> live_children;

void forget_child(pid_t pid) {
    std::lock_guard<std::mutex> lock(children_mutex);
    live_children.erase(pid);
}

// A child whose input was closed or whose output ended is gone or going: a
// short wait catches its status, and one that lingers is killed. A native
// host leads a process group of its own, and whatever its module started
// there (a module may fork) is killed with it, while the child's own
// number, not yet reaped, still names the group.
int wait_or_stop(pid_t pid, bool whole_group) {
    auto deadline = Clock::now() + kEndGrace;
    auto step     = kFirstWaitStep;
    bool ended    = false;
    while (!ended && Clock::now() < deadline) {
        // WNOWAIT leaves the ended child unreaped, which keeps its number taken until the kill
        // below is done. With WNOHANG the call also succeeds when nothing has ended, and then
        // si_pid stays at the zero set here.
        siginfo_t info{};
        ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid;
        if (ended) break;
        std::this_thread::sleep_for(step);
        step = std::min(step * 2, kWaitStep);
    }
    // Sent even when the child ended by itself, since processes it started can outlive it in the
    // group.
    if (whole_group)
        kill(-pid, SIGKILL);
    else if (!ended)
        kill(pid, SIGKILL);
    forget_child(pid);
    int status = 0;
    // The child has ended or been sent SIGKILL by now, so this collects the status and frees the
    // number.
    waitpid(pid, &status, 0);
    return status;
}

bool on_path(const std::string& program) {
    const char* path    = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t from         = 0;
    // The bound includes the end of the text, so that an empty last entry is looked at too. In
    // "/usr/bin::/bin" the empty middle entry stands for the current folder, as it does for a
    // shell.
    while (from <= folders.size()) {
        size_t to          = folders.find(':', from);
        std::string folder = folders.substr(from, to == std::string::npos ? std::string::npos : to - from);
        std::string file   = (folder.empty() ? "." : folder) + "/" + program;
        struct stat st {};
        // A folder can also carry the execute permission, hence the test for a regular file.
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
            return true;
        if (to == std::string::npos) break;
        from = to + 1;
    }
    return false;
}

} // namespace

// With WINEPREFIX at "/w" this is "/w64", otherwise .wine64 in the home folder. A variable that is
// set but empty counts as not set.
std::string wine64_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && *prefix != '\0') return std::string(prefix) + "64";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.wine64";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AVISTACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AVISTACK_SANITIZED 1
#endif
#endif

// A sanitizer maps very large regions for its own bookkeeping, which a limit on data would count
// against the child. At 0 start runs the program without prlimit.
std::uint64_t module_host_memory_limit() {
#if defined(AVISTACK_SANITIZED)
    return 0;
#else
    return kModuleHostMemoryBytes;
#endif
}

ChildCommand wine_pipe_command(const std::string& windows_host, const std::string& module,
                               const std::string& font, PeMachine machine) {
    ChildCommand c;
    c.argv = {"wine", windows_host, "--module", module};
    if (!font.empty()) c.argv.insert(c.argv.end(), {"--font", font});
    c.argv.push_back("pipe");
    // Wine's debug output is silenced, which keeps it out of the error tail quoted in messages. An
    // empty override turns mscoree and mshtml off, and with them the prompts to install Mono and
    // Gecko; winemenubuilder is off so that no menu entries are made.
    c.env = {{"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
    // 64-bit Windows programs need a win64 prefix, so they get one apart from the prefix used for
    // i686.
    if (machine == PeMachine::X86_64)
        c.env.insert(c.env.end(), {{"WINEPREFIX", wine64_prefix()}, {"WINEARCH", "win64"}});
    // The first Wine process of a prefix starts the prefix's own services in
    // its group, which other Wine children share.
    c.whole_group  = false;
    c.memory_limit = module_host_memory_limit();
    return c;
}

ChildCommand native_pipe_command(const std::string& native_host, const std::string& module,
                                 const std::string& font) {
    ChildCommand c;
    c.argv         = {native_host, "--module", module};
    c.memory_limit = module_host_memory_limit();
    if (!font.empty()) c.argv.insert(c.argv.end(), {"--font", font});
    // The command word comes last, after the options, as in wine_pipe_command.
    c.argv.push_back("pipe");
    return c;
}

bool find_wine(std::string& error) {
    // Looks for the program only; whether it can run the host shows when the child is started.
    if (on_path("wine")) return true;
    error = "wine is not installed, and the Windows builds run under it: as root, "
            "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386 wine64";
    return false;
}

// Returns a client only after the child's greeting has arrived and says ok. On every failure error
// is set and null returned, and the client's destructor cleans up what had been opened or started
// by then.
std::unique_ptr<PipeClient> PipeClient::start(const ChildCommand& command, const PipeTimeouts& timeouts,
                                              std::string& error) {
    if (command.argv.empty() || command.argv[0].empty()) {
        error = "no program to start";
        return nullptr;
    }
    std::unique_ptr<PipeClient> c(new PipeClient());
    c->timeouts_    = timeouts;
    c->program_     = command.argv[0];
    c->whole_group_ = command.whole_group;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps these ends out of every other child this process starts. A copy held by
    // another child would keep the pipe open and hide the end of this one.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot make pipes for ") + c->program_ + ": " + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) close(fd);
        return nullptr;
    }
    std::vector<std::string> argv_text = command.argv;
    // The prlimit program sets the limit on itself and then becomes the command, so the pid got
    // from the spawn is the command's own. Inserted before the pointers below are taken, since it
    // moves the strings.
    if (command.memory_limit > 0)
        argv_text.insert(argv_text.begin(),
                         {"prlimit", "--data=" + std::to_string(command.memory_limit), "--"});
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    // The pointers lead into argv_text, which must not change again before the spawn; the same
    // holds for envp and env_text.
    argv.push_back(nullptr);
    std::map<std::string, std::string> env_map;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        // Split at the first '=' only: "A=b=c" is the variable A with the value "b=c".
        size_t eq         = entry.find('=');
        if (eq != std::string::npos) env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Laid over the inherited variables by name, so a name occurs once and the command's value
    // wins.
    for (const auto& e : command.env)
        env_map[e.first] = e.second;
    std::vector<std::string> env_text;
    for (const auto& e : env_map)
        env_text.push_back(e.first + "=" + e.second);
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0, 1 and 2 lose the close-on-exec flag, so the child starts with just these
    // ends of the pipes.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    // A group of its own: a Ctrl-C at the terminal reaches this process, which
    // then ends the child in order.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Ignored signals and the signal mask pass through exec. Without this reset a child of a
    // process that ignores or holds back SIGTERM, SIGINT or SIGPIPE would do the same.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid   = -1;
    // Looks argv[0] up in PATH. The error comes back as the return value and not in errno.
    int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends have to be closed here, spawned or not. With out[1] still open in this
    // process, reading would never meet the end of the output when the child is gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    c->to_child_   = in[1];
    c->from_child_ = out[0];
    c->errors_     = err[0];
    if (spawned != 0) {
        error = "cannot start " + c->program_ + ": " + std::strerror(spawned);
        return nullptr;
    }
    // Set only once a child exists; from here on the destructor ends and reaps it on each early
    // return.
    c->pid_ = pid;
    {
        std::lock_guard<std::mutex> lock(children_mutex);
        // Listed before the wait for the greeting, so kill_child_hosts also reaches a child that
        // is still starting.
        live_children[pid] = c->whole_group_;
    }
    if (!set_nonblocking(c->to_child_) || !set_nonblocking(c->from_child_) || !set_nonblocking(c->errors_)) {
        error = std::string("cannot set up the pipes to ") + c->program_ + ": " + std::strerror(errno);
        return nullptr;
    }
    // The greeting comes unasked and so carries no request id to check. It has a time limit of its
    // own, timeouts.start.
    if (!c->answer_line(timeouts.start, c->hello_, error)) {
        // A host that refused its module says why and exits of itself.
        if (c->running()) c->end_child(error, false);
        return nullptr;
    }
    return c;
}

void kill_child_hosts() {
    std::lock_guard<std::mutex> lock(children_mutex);
    // Holding the lock keeps every listed child unreaped meanwhile, because wait_or_stop must take
    // a child off the list first. A negative number addresses the group. Reaping is left to each
    // client.
    for (const auto& child : live_children)
        kill(child.second ? -child.first : child.first, SIGKILL);
}

PipeClient::~PipeClient() {
    // Closed before the wait, since the end of its input is what tells the host to finish;
    // otherwise the wait would run its full 2 seconds and end in a kill. The output pipes stay
    // open until then, so the host's last writes still have a reader.
    close_fd(to_child_);
    if (pid_ > 0) wait_or_stop(pid_, whole_group_);
    close_fd(from_child_);
    close_fd(errors_);
}

void PipeClient::read_errors() {
    char buf[4096];
    for (;;) {
        ssize_t n = errors_ >= 0 ? read(errors_, buf, sizeof buf) : 0;
        if (n <= 0) {
            // A read of 0 means that the child's error output has ended. It is closed so that fill
            // stops polling it; otherwise poll would report it ready at once, over and over. A
            // negative result means that nothing more is there for now.
            if (n == 0) close_fd(errors_);
            return;
        }
        error_tail_.append(buf, static_cast<size_t>(n));
        // Cut from the front, so the newest 2048 bytes remain.
        if (error_tail_.size() > kErrorTailBytes) error_tail_.erase(0, error_tail_.size() - kErrorTailBytes);
    }
}

// With kill_it the child is stopped at once, for one that hangs or breaks the protocol; without it
// the child gets the grace time to end by itself. A second call does nothing, so ended_ keeps the
// first reason.
void PipeClient::end_child(const std::string& why, bool kill_it) {
    if (pid_ <= 0) return;
    close_fd(to_child_);
    if (kill_it) kill(whole_group_ ? -pid_ : pid_, SIGKILL);
    int status = wait_or_stop(pid_, whole_group_);
    pid_       = -1;
    // Read after the child is reaped, so that everything it wrote before its end is in the tail.
    read_errors();
    std::string words = last_line(error_tail_);
    ended_            = why + ": " + program_ + " " + (kill_it ? "was stopped" : status_text(status)) +
             (words.empty() ? "" : " (its last words: " + words + ")");
    last_words_ = words;
    // Recorded only when the child was not stopped from here; otherwise the status would show this
    // side's SIGKILL and not what the child did.
    if (!kill_it && WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
    if (!kill_it && WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
}

// Adds one read's worth of output to received_ or gives a reason. Callers compare the words
// "timeout" and "eof" literally, so they have to change in all places together.
bool PipeClient::fill(Clock::time_point deadline, std::string& error) {
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) {
            error = "timeout";
            return false;
        }
        pollfd fds[2] = {{from_child_, POLLIN, 0}, {errors_, POLLIN, 0}};
        // The conversion cuts fractions off, so 0.4 ms left would be 0 and the loop would spin
        // until the deadline; one more millisecond prevents that.
        auto wait     = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        int ready     = poll(fds, errors_ >= 0 ? 2 : 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = std::string("cannot wait for the answer: ") + std::strerror(errno);
            return false;
        }
        // Emptied while waiting for the answer, as a child blocked on a full error pipe would
        // never get to answer.
        if (errors_ >= 0 && fds[1].revents != 0) read_errors();
        // Only error output came. The deadline stays as it was, so a chattering child gains no
        // time.
        if (fds[0].revents == 0) continue;
        char buf[kReadChunk];
        ssize_t n = read(from_child_, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // An end of output and a failed read are both treated as the host having ended.
        if (n <= 0) {
            error = "eof";
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }
}

bool PipeClient::read_line(std::chrono::milliseconds limit, std::string& line, std::string& error) {
    auto deadline = Clock::now() + limit;
    // Where the next search starts, so that a long answer arriving in many pieces is not searched
    // from its beginning each time.
    size_t looked = 0;
    for (;;) {
        size_t end = received_.find('\n', looked);
        if (end != std::string::npos) {
            line = received_.substr(0, end);
            // What follows the newline stays in the buffer; after a frame header it may be the
            // first of the pixels.
            received_.erase(0, end + 1);
            return true;
        }
        looked = received_.size();
        // Reached only while no newline has come, so this stops a child that writes without end
        // from filling the memory.
        if (received_.size() > kPipeMaxAnswerBytes) {
            end_child("an answer longer than " + std::to_string(kPipeMaxAnswerBytes) + " bytes", true);
            error = ended_;
            return false;
        }
        std::string why;
        if (fill(deadline, why)) continue;
        if (why == "timeout")
            end_child("did not answer within " + seconds_text(limit), true);
        else if (why == "eof")
            end_child("the host ended before it answered", false);
        else
            end_child(why, true);
        error = ended_;
        return false;
    }
}

bool PipeClient::read_bytes(size_t count, std::chrono::milliseconds limit, uint8_t* out, std::string& error) {
    auto deadline = Clock::now() + limit;
    // Pixels that arrived along with the header line are already in received_ and count first.
    while (received_.size() < count) {
        std::string why;
        if (fill(deadline, why)) continue;
        // A host that ended by itself is not killed, so its own exit status gets into the message.
        end_child(why == "timeout" ? "the frame did not arrive within " + seconds_text(limit)
                  : why == "eof"   ? "the host ended in the middle of a frame"
                                   : why,
                  why != "eof");
        error = ended_;
        return false;
    }
    // With a count of 0 out may be null, which memcpy does not allow even for no bytes.
    if (count > 0) std::memcpy(out, received_.data(), count);
    received_.erase(0, count);
    return true;
}

bool PipeClient::send(const std::string& line, std::string& error) {
    // One limit for the whole line; progress on a part of it does not extend the time.
    auto deadline = Clock::now() + timeouts_.answer;
    size_t sent   = 0;
    while (sent < line.size()) {
        ssize_t n = write_quietly(to_child_, line.data() + sent, line.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // The pipe is full, or a signal came before anything was written. The poll waits for room
        // at most until the deadline, and the loop then tries again from the same position.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            auto now = Clock::now();
            if (now >= deadline) {
                end_child("the host took no request for " + seconds_text(timeouts_.answer), true);
                error = ended_;
                return false;
            }
            pollfd fd = {to_child_, POLLOUT, 0};
            poll(&fd, 1,
                 static_cast<int>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            continue;
        }
        // Most plainly a closed pipe: the child no longer reads, so its end is awaited and its
        // status reported.
        end_child("the host stopped reading requests", false);
        error = ended_;
        return false;
    }
    return true;
}

bool PipeClient::answer_line(std::chrono::milliseconds limit, json& answer, std::string& error,
                             std::uint64_t id) {
    std::string line;
    if (!read_line(limit, line, error)) return false;
    try {
        answer = json::parse(line);
    } catch (const json::exception&) {
        // Text that is not JSON becomes null and fails the test below like any other line that is
        // not an answer.
        answer = nullptr;
    }
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) {
        end_child("the host answered " + shown(json(line)) + ", which is not an answer", true);
        error = ended_;
        return false;
    }
    // The host answers each request with its id; a line without it, or with
    // another, was written by the module into the host's answers (a printf,
    // say), and every answer after would be one request late.
    if (id != 0 && answer.value(kPipeRequestId, json()) != json(id)) {
        end_child("the answer to request " + std::to_string(id) + " was " + shown(json(line)) +
                      ", which is not its answer: the module's own output got into the host's answers",
                  true);
        error = ended_;
        return false;
    }
    // False from here on is a refusal: the exchange is still in step, the child keeps running and
    // the next request may succeed.
    if (answer["ok"].get<bool>()) return true;
    // A refusal without words still says that it is one.
    const json why  = answer.value("error", json());
    const bool said = why.is_string() && !why.get_ref<const std::string&>().empty();
    error           = said ? why.get<std::string>() : "the host refused the request";
    return false;
}

bool PipeClient::request(const json& request, json& answer, std::string& error) {
    if (!running()) {
        error = ended_;
        return false;
    }
    json numbered = request;
    // Counted up before use and set on a copy, replacing any id the caller put there. A request
    // that is no object gets no id, and its answer is then not checked for one.
    if (numbered.is_object()) numbered[kPipeRequestId] = ++last_id_;
    std::string line = json_text(numbered);
    // Tested before anything is sent, so a request that is too long costs only itself and not the
    // child.
    if (line.size() > kPipeMaxRequestBytes) {
        error = "the request is longer than " + std::to_string(kPipeMaxRequestBytes) + " bytes";
        return false;
    }
    return send(line + "\n", error) &&
           answer_line(timeouts_.answer, answer, error, numbered.is_object() ? last_id_ : 0);
}

// After a header that makes no sense it is unknown how many raw bytes follow, so the place of the
// next line is lost and the child has to be ended.
bool PipeClient::refuse_answer(const std::string& what, const json& header, std::string& error) {
    end_child("the host sent " + what + ": " + shown(header), true);
    error = ended_;
    return false;
}

bool PipeClient::frame(int placement, Image& image, std::string& error) {
    json header;
    if (!request(json{{"frame", placement}}, header, error)) return false;
    // A missing field becomes null and fails the tests below. The references keep the returned
    // values alive to the end of the function.
    const json &w = header.value("width", json()), &h = header.value("height", json()),
               &b = header.value("bytes", json());
    // The sizes are bounded before they are multiplied, at the very end of the chain. A picture of
    // 640 by 480 must announce 640 * 480 * 4 = 1228800 bytes.
    bool sane     = w.is_number_unsigned() && h.is_number_unsigned() && b.is_number_unsigned() &&
                b.get<unsigned long long>() <= kPipeMaxFrameBytes && w.get<unsigned long long>() > 0 &&
                w.get<unsigned long long>() <= kPipeMaxFrameBytes &&
                h.get<unsigned long long>() <= kPipeMaxFrameBytes && h.get<unsigned long long>() > 0 &&
                w.get<unsigned long long>() * h.get<unsigned long long>() * 4 == b.get<unsigned long long>();
    if (!sane) return refuse_answer("a frame header that does not add up", header, error);
    // Read aside, so that a frame that breaks off leaves the caller's image as it was.
    Image read;
    read.width  = w.get<int>();
    read.height = h.get<int>();
    read.rgba.resize(b.get<size_t>());
    if (!read_bytes(read.rgba.size(), timeouts_.answer, read.rgba.data(), error)) return false;
    image = std::move(read);
    return true;
}

namespace {

// A field of a changes header: a whole number from 0 to max, or false.
bool header_number(const json& header, const char* field, unsigned long long max, unsigned long long& v) {
    auto it = header.find(field);
    // A negative number, a fraction or a string is turned away here, and v is then left untouched.
    if (it == header.end() || !it->is_number_unsigned()) return false;
    v = it->get<unsigned long long>();
    return v <= max;
}

} // namespace

// Asks for what changed since the version held and brings the copy up to date, from a rectangle or
// from a whole picture. On failure copy, changed and resized stay as they were.
bool PipeClient::update_copy(int placement, FrameCopy& copy, PixelRect& changed, bool& resized,
                             std::string& error) {
    json header;
    if (!request(json{{"changes", {{"placement", placement}, {"since", copy.version}}}}, header, error))
        return false;
    // Every number bounded before any is multiplied, so that none overflows.
    unsigned long long width = 0, height = 0, x = 0, y = 0, w = 0, h = 0, bytes = 0, version = 0;
    // A pixel takes 4 bytes, so even a picture one row high cannot be wider than this.
    const unsigned long long side = kPipeMaxFrameBytes / 4;
    bool sane =
        header_number(header, "width", side, width) && header_number(header, "height", side, height) &&
        header_number(header, "x", side, x) && header_number(header, "y", side, y) &&
        header_number(header, "w", side, w) && header_number(header, "h", side, h) &&
        header_number(header, "bytes", kPipeMaxFrameBytes, bytes) &&
        header_number(header, "version", ~0ull, version) && version != 0 && width > 0 && height > 0 &&
        width * height * 4 <= kPipeMaxFrameBytes && x + w <= width && y + h <= height && w * h * 4 == bytes;
    if (!sane) return refuse_answer("a changes header that does not add up", header, error);
    // Pixels relative to the copy held are only taken for that copy at its size.
    const bool relative = header.contains("since");
    // Pasting onto another version would mix two pictures, and a copy of another size would put
    // rows in the wrong place or outside the buffer. Version 0 stands for no picture held.
    if (relative &&
        (header["since"] != json(copy.version) || copy.version == 0 || copy.image.width != int(width) ||
         copy.image.height != int(height) || copy.image.rgba.size() != width * height * 4))
        return refuse_answer("changes to a picture this side does not hold", header, error);
    if (!relative && (x != 0 || y != 0 || w != width || h != height))
        return refuse_answer("a whole picture that is not whole", header, error);
    Image read;
    read.width  = int(w);
    read.height = int(h);
    read.rgba.resize(size_t(bytes));
    if (!read_bytes(read.rgba.size(), timeouts_.answer, read.rgba.data(), error)) return false;
    if (relative) {
        // An empty rectangle (nothing changed) has no rows to copy, and may
        // lie on the picture's right or bottom edge, where no pixel is.
        changed = PixelRect{};
        if (w > 0 && h > 0) {
            // With width 100 and a rectangle 3 wide at x 10, y 2, a row is 12 bytes and the stride
            // 400, so the first row lands at 2 * 400 + 10 * 4 = 840 and the next at 1240.
            const size_t row = size_t(w) * 4, stride = size_t(width) * 4;
            for (size_t r = 0; r < h; ++r)
                std::memcpy(&copy.image.rgba[(size_t(y) + r) * stride + size_t(x) * 4], &read.rgba[r * row],
                            row);
            // The right and bottom edges are exclusive: x 10 with w 3 covers columns 10 to 12 and
            // ends at 13.
            changed = PixelRect{(long long)x, (long long)y, (long long)(x + w), (long long)(y + h)};
        }
        resized = false;
    } else {
        // The byte count is compared too, so a copy whose sizes match but whose pixels are missing
        // counts as resized and is not compared pixel by pixel.
        resized = copy.image.width != int(width) || copy.image.height != int(height) ||
                  copy.image.rgba.size() != read.rgba.size();
        // Worked out before the move below, while the old picture is still there to compare with.
        changed =
            resized ? PixelRect{0, 0, (long long)width, (long long)height} : differing_rect(copy.image, read);
        copy.image = std::move(read);
    }
    // Taken over last, once the pixels are in place, because the next call sends it as the picture
    // this side holds.
    copy.version = version;
    return true;
}

} // namespace sim
