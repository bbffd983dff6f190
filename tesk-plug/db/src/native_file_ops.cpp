#include "native_file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tesk::db::native {

namespace {

// False when the system or the file system has no exclusive rename, so the
// caller falls back to link().
bool exclusiveRename(const std::string& from, const std::string& to, int& error)
{
#if defined(__APPLE__)
    const int result = renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#elif defined(__linux__)
    const int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
    const int result = -1;
    errno = ENOSYS;
#endif
    error = result == 0 ? 0 : errno;
    return result == 0 || (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP);
}

} // namespace

CreateOutcome renameNoReplace(const std::string& from, const std::string& to)
{
    int error = 0;
    if (exclusiveRename(from, to, error)) {
        if (error == 0)
            return CreateOutcome::Created;
        return error == EEXIST ? CreateOutcome::AlreadyExists : CreateOutcome::Failed;
    }
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return CreateOutcome::Created;
    }
    return errno == EEXIST ? CreateOutcome::AlreadyExists : CreateOutcome::Failed;
}

std::string canonicalPath(const std::string& path)
{
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(given, ec);
    if (ec)
        resolved = std::filesystem::absolute(given, ec).lexically_normal();
    const std::u8string text = resolved.u8string();
    return tidiedPath(std::string(text.begin(), text.end()));
}

} // namespace tesk::db::native
