#pragma once

#include "file_system.h"

#include <string>

// File operations that the standard library lacks, on the platform's own
// calls; shared by every FileSystem on a desktop system.
namespace tesk::db::native {

// Renames `from` to `to` in one step that fails where `to` exists (Linux
// renameat2 with RENAME_NOREPLACE, macOS renamex_np with RENAME_EXCL). On a
// file system without that, a file is published with link() and unlink(),
// which also never replaces; a folder then cannot be renamed.
CreateOutcome renameNoReplace(const std::string& from, const std::string& to);

// The path with every symbolic link followed and "." and ".." resolved; the
// part that does not exist yet is tidied up as text.
std::string canonicalPath(const std::string& path);

} // namespace tesk::db::native
