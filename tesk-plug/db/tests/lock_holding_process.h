#pragma once

// A writer in another process: a child that holds an exclusive lock on a
// file, as a write of presets does on its temporary file, until it is
// killed (and the kernel drops the lock with it).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tesk::db::test {

class LockHoldingProcess {
public:
    explicit LockHoldingProcess(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1)
                _exit(1);
            ::pause();
            _exit(0);
        }
        char answer = 0;
        holding = pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }

    LockHoldingProcess(const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;
    ~LockHoldingProcess() { kill(); }

    // The child holds the lock.
    bool isHolding() const { return holding; }

    // Ends the child as kill -9 does.
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
        holding = false;
    }

private:
    pid_t pid = -1;
    bool holding = false;
};

} // namespace tesk::db::test
