#pragma once

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell {

// Unpacks the release folder of a gzip-compressed tar into `into`, which
// then holds what that folder holds. Refuses, part-way through, an archive
// with anything outside that one folder, with ".." or absolute paths, or
// with entries other than files, folders and symbolic links, and, once all
// are unpacked, one with a symbolic link that leads out of it, followed
// through the archive's other links; modes keep no set-user-id, set-group-id
// or sticky bit.
Result<Unit, std::string> unpack_release(const std::string& archive, const std::filesystem::path& into);

}  // namespace shell
