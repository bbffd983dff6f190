#include "file_system.h"

namespace tesk::db {

FileSystem::~FileSystem() = default;

std::string FileSystem::join(const std::string& a, const std::string& b) const
{
    if (a.empty())
        return b;
    if (a.back() == '/' || a.back() == '\\')
        return a + b;
    return a + "/" + b;
}

} // namespace tesk::db
