/*
 * Wraps stat() through the linker's --wrap. The wrapper asks recordsLookupOf() whether the path
 * names the recorded program in the process that made the recorder; if so, the path is stored and
 * stat() fails with ENOENT, otherwise the real stat() answers.
 */
#include "ProgramLookupRecorder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

extern "C" int __real_stat(const char* path, struct stat* info);

namespace
{
ProgramLookupRecorder* current = nullptr;

bool endsWithName(const std::string& path, const std::string& name)
{
    if (path == name)
        return true;

    // With name kdialog, "kdialog", "./kdialog" and "/usr/bin/kdialog" match, while
    // "/usr/bin/xkdialog" does not, because the character before the name must be a slash.
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0
           && path[path.size() - name.size() - 1] == '/';
}
} // namespace

ProgramLookupRecorder::ProgramLookupRecorder(std::string programName)
    : program(std::move(programName)), owner(getpid())
{
    current = this;
}

ProgramLookupRecorder::~ProgramLookupRecorder()
{
    current = nullptr;
}

bool ProgramLookupRecorder::recordsLookupOf(const char* path)
{
    // A forked child sees another pid and passes every path through.
    if (current == nullptr || current->owner != getpid() || !endsWithName(path, current->program))
        return false;

    current->recorded.emplace_back(path);
    return true;
}

extern "C" int __wrap_stat(const char* path, struct stat* info)
{
    if (ProgramLookupRecorder::recordsLookupOf(path))
    {
        errno = ENOENT;
        return -1;
    }

    return __real_stat(path, info);
}
