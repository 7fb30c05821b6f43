// avistack_fuzz_pipe_child FILE: the module host that avistack_fuzz_pipe_answers
// talks to. It writes FILE to its standard output and ends, so that the client
// sees the end of the answers as soon as it has read them all; a process it
// leaves behind reads its standard input until the client closes it, so that
// every request the client sends finds a reader, whatever the timing, until the
// client kills the child's group.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kChunk = 64 * 1024;

// Reads and drops everything until the end of the input or an error.
[[noreturn]] void hold_input() {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    char buf[kChunk];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        _exit(0);
    }
}

bool write_all(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    pid_t holder = fork();
    if (holder < 0) {
        std::fprintf(stderr, "%s: cannot fork: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    if (holder == 0) hold_input();
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    static char buf[kChunk];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return 0;
        if (n < 0 || !write_all(buf, size_t(n))) {
            std::fprintf(stderr, "%s: cannot copy %s: %s\n", argv[0], argv[1], std::strerror(errno));
            return 1;
        }
    }
}
