#pragma once

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace tesk::db::test {

// While alive, holds the calling thread, and the threads it starts, to the
// permissions of files and folders even when the tests run as root (as they
// do in CI), so that a folder taken away with chmod cannot be read. It sets
// aside the thread's effective capabilities, which only affects the calling
// thread, and gives them back at the end. Without root it changes nothing:
// the permissions apply anyway.
class StrictPermissions {
public:
    StrictPermissions()
    {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct none[2] = {saved[0], saved[1]};
        none[0].effective = 0;
        none[1].effective = 0;
        dropped = ::syscall(SYS_capset, &header, none) == 0;
    }

    ~StrictPermissions()
    {
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }

    // True when the permissions apply to this thread: a folder `scratch`,
    // made here and taken away, cannot be opened. Removes it again.
    static bool applyHere(const std::string& scratch)
    {
        if (::mkdir(scratch.c_str(), 0) != 0)
            return false;
        bool closed = false;
        {
            const StrictPermissions strict;
            DIR* opened = ::opendir(scratch.c_str());
            closed = opened == nullptr;
            if (opened != nullptr)
                ::closedir(opened);
        }
        ::rmdir(scratch.c_str());
        return closed;
    }

    StrictPermissions(const StrictPermissions&) = delete;
    StrictPermissions& operator=(const StrictPermissions&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

} // namespace tesk::db::test
