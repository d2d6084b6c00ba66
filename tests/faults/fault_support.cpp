#include "tests/faults/fault_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zelmora::test {

int runChild(const std::function<void()>& work) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace zelmora::test
