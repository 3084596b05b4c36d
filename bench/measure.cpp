// Runs one command with its output thrown away and prints its wall time in seconds, its
// peak resident memory in KiB and its exit status.
//
// The peak a parent reads with wait4 is the child's high-water mark since its fork, and
// exec keeps it: a child forked from a large process (a script holding a big output in
// memory, say) would report the parent's size. So the command is forked from this small
// program instead.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: measure COMMAND [ARG...]\n", stderr);
        return 2;
    }
    double start = now();
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    double wall = now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", wall, ru.ru_maxrss, code);
    return 0;
}
