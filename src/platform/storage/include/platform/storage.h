// Device storage: the persistent data folder, the preferences file, file and folder operations, the device language.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "base/result.h"
#include "platform/file_writer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform
{

/// How to find the data folder and the language; copied by Storage::open, never kept.
struct StorageDef
{
    /// The `--data-dir` option; empty means `$XDG_DATA_HOME/arena`, else `$HOME/.local/share/arena`.
    /// A relative folder is taken relative to the working directory.
    std::string data_dir;
    /// The `--lang` option, a code or locale name ("ru", "pt_BR"); empty means the locale variables.
    std::string lang;
    /// The environment to read instead of the process's (keeps tests hermetic); null means the process environment.
    /// Read once, inside Storage::open.
    const std::map<std::string, std::string>* env = nullptr;
};

/// Files larger than this are refused by Storage::read_file unless the caller passes another cap.
inline constexpr std::size_t default_read_cap = 16u * 1024u * 1024u;

/// Persistent key-value settings, kept in memory and written to one file by save().
///
/// The file is a JSON object mapping each key to its value: a JSON string for text, an integer for int, a number with
/// a fraction or exponent for float (nlohmann-json writes 2.0 as `2.0`, so the kind survives), e.g.
/// `{"FirstLoad": 1, "PLayerName": "Анна \"A\"", "volume": 0.75}`. Keys are written in byte order. Writes are atomic
/// (temporary file in the same folder, fsync, rename), so the file is always either the old or the new content.
/// A file that cannot be read, is not such an object, or holds any other kind of value (array, null, an integer
/// beyond 32 bits) is logged, renamed to `<file>.bad` (replacing an older `.bad`) and read as empty.
///
/// Keys and values are UTF-8; a string with invalid UTF-8 is logged and stored with each bad byte replaced by U+FFFD,
/// so what is kept in memory is exactly what the file will hold. Not thread-safe: the main thread owns it.
class Preferences
{
public:
    /// Reads `file_path` (a missing file is an empty store). Never fails; a broken file is set aside as above.
    /// `log` must outlive the returned object.
    [[nodiscard]] static std::unique_ptr<Preferences> load(std::string file_path, const Log& log);

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
    /// Saves unsaved changes (as at quit); a failure is logged.
    ~Preferences();

    [[nodiscard]] bool has_key(std::string_view key) const;
    /// The stored text, or `fallback` when the key is absent or holds an int or float.
    [[nodiscard]] std::string get_string(std::string_view key, std::string_view fallback = {}) const;
    /// The stored integer, or `fallback` when the key is absent or holds text or a float.
    [[nodiscard]] int get_int(std::string_view key, int fallback = 0) const;
    /// The stored float, or `fallback` when the key is absent or holds text or an int.
    [[nodiscard]] float get_float(std::string_view key, float fallback = 0.0f) const;

    /// Each setter replaces the key's value and kind; nothing reaches the file before save() or destruction.
    void set_string(std::string_view key, std::string_view value);
    void set_int(std::string_view key, int value);
    /// A NaN or infinite value cannot be written to the file: it is logged and the old value kept.
    void set_float(std::string_view key, float value);
    /// Removes the key; an absent key is no change.
    void delete_key(std::string_view key);
    /// Removes every key.
    void delete_all();

    /// Writes the store atomically if anything changed since the last successful save; an Error names the file and
    /// the reason, and the changes stay unsaved (the next save or the destructor tries again).
    Status save();
    /// True when there are changes save() has not yet written.
    [[nodiscard]] bool has_unsaved_changes() const { return dirty_; }
    /// Absolute path of the preferences file.
    [[nodiscard]] const std::string& file_path() const { return path_; }

private:
    using Value = std::variant<std::string, int, float>;

    Preferences(std::string file_path, const Log& log);
    void read_file();
    void set_value(std::string_view key, Value value);

    std::string path_;
    const Log* log_;
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
};

/// The device storage of one World: its data folder with the preferences, file operations and the language.
///
/// File operations reach only the data folder. A path that begins with data_path() is taken as it is (the game
/// builds paths as `data_path() + "/saves/ss.sav"`); any other path, a leading "/" included, is read as relative to
/// the data folder through data_file(), so "/saves" can never touch the system's root and ".." may not climb out.
/// Errors name the full path and carry the system's reason. Nothing here throws.
class Storage
{
public:
    /// Finds the data folder (see StorageDef), creates it with its parents if missing, checks that a file can be
    /// created in it, reads the language and loads `prefs.json` from the folder. An Error names the folder (or the
    /// `--lang` option) and why. `log` must outlive the Storage.
    [[nodiscard]] static Result<Storage> open(const StorageDef& def, const Log& log);

    Storage(Storage&&) noexcept = default;
    Storage& operator=(Storage&&) noexcept = default;
    /// Saves unsaved preferences.
    ~Storage() = default;

    /// Absolute path of the data folder, without a trailing slash ("/home/anna/.local/share/arena").
    [[nodiscard]] const std::string& data_path() const { return data_path_; }
    /// The preferences kept in `<data>/prefs.json`; the reference stays valid while this Storage lives.
    [[nodiscard]] Preferences& preferences()
    {
        ARENA_ASSERT(prefs_, "storage used after being moved from");
        return *prefs_;
    }
    [[nodiscard]] const Preferences& preferences() const
    {
        ARENA_ASSERT(prefs_, "storage used after being moved from");
        return *prefs_;
    }

    /// `<data>/<relative>` with "." and empty parts dropped. A leading "/" is part of the relative text, so
    /// data_file("/saves/ss.sav") is `<data>/saves/ss.sav`; "" is the data folder itself. An Error when ".." would
    /// climb out of the data folder or the text holds a NUL byte.
    [[nodiscard]] Result<std::string> data_file(std::string_view relative) const;

    /// Whether anything exists at the path; false for a path data_file() refuses.
    [[nodiscard]] bool exists(std::string_view path) const;
    /// Whether the path is a folder (following links).
    [[nodiscard]] bool is_directory(std::string_view path) const;
    /// Creates the folder and its missing parents; an existing folder is success, a file in the way an Error.
    Status create_directory(std::string_view path) const;
    /// The whole content of a regular file; an Error when it is missing, not a regular file or larger than
    /// `max_bytes`.
    [[nodiscard]] Result<std::vector<std::uint8_t>> read_file(std::string_view path,
                                                              std::size_t max_bytes = default_read_cap) const;
    /// Replaces the file's content atomically: on any failure the old file is untouched and no temporary file is
    /// left. The parent folder must exist.
    Status write_file_atomic(std::string_view path, std::span<const std::uint8_t> bytes) const;
    /// write_file_atomic on the storage's background writer: returns at once, so the caller's frame never waits for
    /// the disk. A path outside the data folder is refused here; how the write went comes later from
    /// take_write_reports(). A later write to the same path before this one is done replaces it.
    Status write_file_later(std::string_view path, std::span<const std::uint8_t> bytes);
    /// Blocks until every write_file_later so far is on disk (before a dump, at quit).
    void finish_writes();
    /// The background writes done since the last call, failures and successes, oldest first.
    [[nodiscard]] std::vector<WriteReport> take_write_reports();
    /// Background writes queued or in progress.
    [[nodiscard]] int pending_writes() const { return writer_ ? writer_->pending() : 0; }

    /// Names of the entries of a folder, without "." and "..", sorted by byte order.
    [[nodiscard]] Result<std::vector<std::string>> list_directory(std::string_view path) const;
    /// Removes a file (not a folder). A file that is already absent is success.
    Status remove_file(std::string_view path) const;

    /// The device language as a lower-case ISO 639 code ("ru", "en"), from `--lang`, else LC_ALL, LC_MESSAGES, LANG
    /// (the first one set and non-empty); "en" for the C/POSIX locale or none.
    [[nodiscard]] const std::string& device_language() const { return language_; }
    /// English name of the device language ("Russian"); "Unknown" for a code we have no name for.
    [[nodiscard]] std::string_view system_language_name() const;

private:
    Storage(std::string data_path, std::string language);
    Result<std::string> resolve(std::string_view path) const;

    std::string data_path_;
    std::string language_;
    std::unique_ptr<Preferences> prefs_;
    // Started by the first background write; its destructor finishes what is queued.
    std::unique_ptr<FileWriter> writer_;
};

/// The language code of a locale name: "ru_RU.UTF-8" -> "ru", "pt-BR" -> "pt", "de" -> "de", "C", "POSIX" and ""
/// -> "en". Empty when the text is not a locale name (the code must be 2 or 3 ASCII letters).
[[nodiscard]] std::string language_from_locale(std::string_view locale);

/// English name of a language code ("ru" -> "Russian", "zh" -> "Chinese"); "Unknown" when we have none.
[[nodiscard]] std::string_view language_name(std::string_view code);

} // namespace platform
