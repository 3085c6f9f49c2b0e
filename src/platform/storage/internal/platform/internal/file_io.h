// Whole-file reads with a size cap and atomic replacement, for the engine folders that read files.
#pragma once

#include "platform/base.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::detail
{

/// Reads a regular file of at most `max_bytes`; a missing file's Error has `missing` set when asked for.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::size_t max_bytes,
                                                  bool* missing = nullptr);

/// Writes `<path>.tmpXXXXXX` next to the target, fsyncs it, renames it over the target and fsyncs the folder.
/// On failure the temporary file is removed and the target keeps its old content.
Status write_atomic(const std::string& path, std::span<const std::uint8_t> bytes);

/// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

} // namespace platform::detail
