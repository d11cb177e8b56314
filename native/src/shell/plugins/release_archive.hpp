#pragma once

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell {

// Unpacks the release folder of a gzip-compressed tar into `into`, which
// then holds what that folder holds. Refuses, part-way through, an archive
// with anything outside that one folder, with ".." or absolute paths, with
// symbolic links that lead out of it, or with entries other than files,
// folders and symbolic links; modes keep no set-user-id, set-group-id or
// sticky bit.
Result<Unit, std::string> unpack_release(const std::string& archive, const std::filesystem::path& into);

}  // namespace shell
