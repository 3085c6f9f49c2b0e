// A fresh temporary folder for a test, removed with what it holds when the test is done.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test
{

class TempFolder
{
public:
    /// Made by mkdtemp under the system's temporary folder (TMPDIR when set); throws when it cannot be made, which
    /// fails the test that asked for it.
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "arena-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    /// The path of `relative` below the folder.
    [[nodiscard]] std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    /// Writes `text` to `relative` below the folder (making the folders on the way) and returns its path.
    std::string write(std::string_view relative, std::string_view text) const
    {
        std::filesystem::path p = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out.good())
            throw std::runtime_error("cannot write " + p.string());
        return p.string();
    }

private:
    std::string path_;
};

} // namespace test
