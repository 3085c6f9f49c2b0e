// Test fixtures for storage: small file helpers and a log that keeps its lines.
#pragma once

#include "base/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::test
{

inline void write_text(const std::string& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

/// Sorted names in a folder, to check what a write left behind.
inline std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A Log whose lines are kept for the test to look at.
struct KeptLog
{
    KeptLog()
    {
        log.set_sink([this](LogLevel level, std::string_view, std::string_view line) {
            if (level >= LogLevel::warning)
                warnings.emplace_back(line);
        });
    }
    [[nodiscard]] bool warned_about(std::string_view text) const
    {
        for (const auto& w : warnings)
            if (w.find(text) != std::string::npos)
                return true;
        return false;
    }

    Log log;
    std::vector<std::string> warnings;
};

} // namespace platform::test
