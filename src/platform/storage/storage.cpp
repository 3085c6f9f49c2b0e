// Storage: where the data folder is, checking it can be written, the device language, and paths under the folder.
#include "platform/storage.h"

#include "platform/internal/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace fs = std::filesystem;

namespace
{

// Picks and prepares one writable folder, then turns callers' paths into paths below it. `open`
// chooses the folder from the definition or the environment, makes it absolute, creates it and
// test-writes it, then chooses the language and loads the preferences; a step that fails ends it
// with an error. Afterwards the file operations pass their path through `resolve` and `data_file`,
// which work on text alone, before touching the disk. Deferred writes share one writer made on
// first use, whose reports are fetched separately.
constexpr std::string_view log_source = "storage";

Error path_error(const std::string& path, std::string message)
{
    return Error{.where = path, .path = {}, .message = std::move(message)};
}

// Lexically clean and absolute, with no trailing slash, so that joins and messages are predictable.
Result<std::string> absolute_folder(const std::string& dir)
{
    fs::path p(dir);
    if (p.is_relative())
    {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec)
            return path_error(dir, "cannot resolve against the working directory: " + ec.message());
        p = cwd / p;
    }
    std::string out = p.lexically_normal().string();
    // Normalising keeps a trailing slash: "/srv/x/../data/" becomes "/srv/data/", and "/srv/data"
    // here. The size test leaves the root "/" whole.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Stops at the first usable source. The result may still be relative, since a given folder or HOME
// is passed on as it stands; `absolute_folder` settles that afterwards.
Result<std::string> find_data_folder(const StorageDef& def, const auto& env, const Log& log)
{
    if (!def.data_dir.empty())
        return def.data_dir;
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg + "/arena";
    if (!xdg.empty())
        log.warning(log_source, "XDG_DATA_HOME \"" + xdg + "\" is not an absolute path, ignored");
    std::string home = env("HOME");
    if (!home.empty())
        return home + "/.local/share/arena";
    return path_error("data folder", "none given: no --data-dir, and neither XDG_DATA_HOME nor HOME is set");
}

// An unusable language in the definition is an error, while an unusable environment value only
// warns and falls back to English, so an odd locale does not make `open` fail.
Result<std::string> find_language(const StorageDef& def, const auto& env, const Log& log)
{
    if (!def.lang.empty())
    {
        std::string code = language_from_locale(def.lang);
        if (code.empty())
            return Error{.where = "--lang", .path = {},
                         .message = "\"" + def.lang + "\" is not a language code such as en or ru_RU"};
        return code;
    }
    // POSIX order of precedence for messages; an empty variable counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        std::string value = env(name);
        if (value.empty())
            continue;
        std::string code = language_from_locale(value);
        if (!code.empty())
            return code;
        // The first variable that is not empty decides, even when it names no language: if that is
        // LC_ALL, the result is "en" and LANG is not looked at.
        log.warning(log_source, std::string(name) + " \"" + value + "\" names no language, using English");
        return std::string("en");
    }
    return std::string("en");
}

} // namespace

Result<Storage> Storage::open(const StorageDef& def, const Log& log)
{
    auto env = [&](const char* name) -> std::string {
        if (def.env)
        {
            // A supplied map replaces the process environment entirely: a name absent from it
            // reads as empty, without falling back to getenv.
            auto it = def.env->find(name);
            return it == def.env->end() ? std::string() : it->second;
        }
        // getenv returns null for an unset name, which must not reach the std::string constructor.
        // Unset and empty therefore look the same to the lookups.
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };

    auto found = find_data_folder(def, env, log);
    if (!found)
        return found.error();
    // System calls take C strings, which end at the first NUL, so they would act on a shorter path
    // than the one given.
    if (found->find('\0') != std::string::npos)
        return path_error("data folder", "the path holds a NUL byte");
    auto folder = absolute_folder(*found);
    if (!folder)
        return folder.error();
    const std::string& dir = *folder;

    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        return path_error(dir, "the data folder exists and is not a folder");
    // A folder that already exists is no error here, and the call sets `ec` afresh, so what the
    // checks above left in it does not matter.
    fs::create_directories(dir, ec);
    if (ec)
        return path_error(dir, "cannot create the data folder: " + ec.message());

    // Access rights alone do not tell (read-only mounts, full quotas, root ignoring modes): try the real thing.
    std::string probe = dir + (dir == "/" ? "" : "/") + ".write-probe-XXXXXX";
    // Replaces the six X in place with the characters it picked, so `probe` then holds the real
    // name that unlink needs.
    int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return path_error(dir, "the data folder is not writable: " + detail::errno_text(errno));
    ::close(fd);
    ::unlink(probe.c_str());

    auto language = find_language(def, env, log);
    if (!language)
        return language.error();

    Storage storage(dir, std::move(*language));
    // Dereferenced below without a check: `data_file` fails only on a NUL or on a ".." that climbs
    // out, and this literal has neither.
    auto prefs_file = storage.data_file("prefs.json");
    storage.prefs_ = Preferences::load(std::move(*prefs_file), log);
    log.debug(log_source, "data folder " + storage.data_path_ + ", language " + storage.language_);
    return storage;
}

Storage::Storage(std::string data_path, std::string language)
    : data_path_(std::move(data_path)), language_(std::move(language))
{
}

std::string_view Storage::system_language_name() const
{
    return language_name(language_);
}

// Under "/srv/arena", "maps/../a//b" gives "/srv/arena/a/b". Empty input gives the folder itself,
// and a leading slash is dropped as an empty part, so an absolute path also lands below the
// folder.
Result<std::string> Storage::data_file(std::string_view relative) const
{
    if (relative.find('\0') != std::string_view::npos)
        return Error{.where = data_path_, .path = {}, .message = "a path under the data folder holds a NUL byte"};
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= relative.size())
    {
        // For the last part find returns npos, which min turns into the length; `start` then
        // becomes length + 1 and ends the loop.
        std::size_t end = std::min(relative.find('/', start), relative.size());
        std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (parts.empty())
                return Error{.where = data_path_, .path = std::string(relative),
                             .message = "\"..\" would leave the data folder"};
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = data_path_;
    for (std::string_view part : parts)
    {
        // A data folder of "/" already ends in a slash, and another would give "//".
        if (out.back() != '/')
            out += '/';
        out += part;
    }
    return out;
}

// Accepts paths with or without the data folder in front. The separator test keeps a sibling from
// matching: with "/srv/arena", the path "/srv/arena2/x" is not stripped and becomes
// "/srv/arena/srv/arena2/x".
Result<std::string> Storage::resolve(std::string_view path) const
{
    std::string_view base = data_path_;
    if (path.substr(0, base.size()) == base && (path.size() == base.size() || path[base.size()] == '/'))
        return data_file(path.substr(base.size()));
    return data_file(path);
}

// False also covers a path that `resolve` refuses and a failed query, so it does not prove that
// the file is absent.
bool Storage::exists(std::string_view path) const
{
    auto p = resolve(path);
    std::error_code ec;
    return p && fs::exists(*p, ec);
}

bool Storage::is_directory(std::string_view path) const
{
    auto p = resolve(path);
    std::error_code ec;
    return p && fs::is_directory(*p, ec);
}

Status Storage::create_directory(std::string_view path) const
{
    auto p = resolve(path);
    if (!p)
        return p.error();
    std::error_code ec;
    if (fs::exists(*p, ec) && !fs::is_directory(*p, ec))
        return path_error(*p, "exists and is not a folder");
    fs::create_directories(*p, ec);
    if (ec)
        return path_error(*p, "cannot create the folder: " + ec.message());
    return Ok{};
}

Result<std::vector<std::uint8_t>> Storage::read_file(std::string_view path, std::size_t max_bytes) const
{
    auto p = resolve(path);
    if (!p)
        return p.error();
    return detail::read_whole_file(*p, max_bytes);
}

Status Storage::write_file_atomic(std::string_view path, std::span<const std::uint8_t> bytes) const
{
    auto p = resolve(path);
    if (!p)
        return p.error();
    return detail::write_atomic(*p, bytes);
}

// Only a refused path is reported here; Ok means the write was handed to the writer, not that it
// reached the disk.
Status Storage::write_file_later(std::string_view path, std::span<const std::uint8_t> bytes)
{
    Result<std::string> p = resolve(path);
    if (!p)
        return p.error();
    if (!writer_)
        writer_ = std::make_unique<FileWriter>();
    writer_->write(*p, bytes);
    return Ok{};
}

void Storage::finish_writes()
{
    if (writer_)
        writer_->finish();
}

std::vector<WriteReport> Storage::take_write_reports()
{
    return writer_ ? writer_->take_reports() : std::vector<WriteReport>{};
}

Result<std::vector<std::string>> Storage::list_directory(std::string_view path) const
{
    auto p = resolve(path);
    if (!p)
        return p.error();
    std::error_code ec;
    fs::directory_iterator it(*p, ec);
    if (ec)
        return path_error(*p, "cannot list the folder: " + ec.message());
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec))
    {
        if (ec)
            return path_error(*p, "cannot list the folder: " + ec.message());
        names.push_back(it->path().filename().string());
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so without
    // this check a partial listing would pass as complete.
    if (ec)
        return path_error(*p, "cannot list the folder: " + ec.message());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

Status Storage::remove_file(std::string_view path) const
{
    auto p = resolve(path);
    if (!p)
        return p.error();
    if (::unlink(p->c_str()) == 0)
        return Ok{};
    // Saved at once, because later library calls may overwrite errno. A file that is already gone
    // counts as removed, so repeating the call succeeds.
    int error = errno;
    if (error == ENOENT)
        return Ok{};
    if (error == EISDIR)
        return path_error(*p, "is a folder, not a file");
    return path_error(*p, "cannot remove: " + detail::errno_text(error));
}

} // namespace platform
