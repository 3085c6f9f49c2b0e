// Storage: finding and checking the data folder, paths under it, and the file operations.
#include "platform/storage.h"

#include "storage_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

using test::bytes_of;
using test::KeptLog;
using test::names_in;
using test::read_text;
using ::test::TempFolder;
using test::write_text;

using Env = std::map<std::string, std::string>;

TEST(Storage, DataFolderComesFromOptionThenXdgThenHome)
{
    TempFolder tmp;
    struct Case
    {
        const char* name;
        std::string data_dir;
        Env env;
        std::string expected;
    };
    // The option is used as it stands, XDG_DATA_HOME gets "/arena" added, and HOME gets
    // "/.local/share/arena". An empty or relative XDG_DATA_HOME falls through to HOME. None of the
    // expected folders exists beforehand, so open() has to create the missing parents too.
    const Case cases[] = {
        {"option wins", tmp / "opt/deep", {{"XDG_DATA_HOME", tmp / "xdg"}, {"HOME", tmp / "home"}}, tmp / "opt/deep"},
        {"xdg next", "", {{"XDG_DATA_HOME", tmp / "xdg"}, {"HOME", tmp / "home"}}, tmp / "xdg/arena"},
        {"home last", "", {{"HOME", tmp / "home"}}, tmp / "home/.local/share/arena"},
        {"empty xdg is unset", "", {{"XDG_DATA_HOME", ""}, {"HOME", tmp / "home"}}, tmp / "home/.local/share/arena"},
        {"relative xdg is ignored", "", {{"XDG_DATA_HOME", "rel"}, {"HOME", tmp / "home"}},
         tmp / "home/.local/share/arena"},
        {"trailing slashes and dots are cleaned", tmp / "opt/./x//", {}, tmp / "opt/x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeptLog log;
        // A fixed language keeps locale handling out of these cases.
        auto storage = Storage::open({.data_dir = c.data_dir, .lang = "en", .env = &c.env}, log.log);
        ASSERT_TRUE(storage.ok()) << storage.error().text();
        EXPECT_EQ(storage->data_path(), c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
        // The write probe must not stay behind.
        EXPECT_TRUE(names_in(c.expected).empty());
    }
}

TEST(Storage, NoFolderToUseIsAnError)
{
    KeptLog log;
    // An empty map leaves both XDG_DATA_HOME and HOME unset, and the definition names no folder,
    // so there is nothing to fall back on.
    const Env env;
    StorageDef def;
    def.env = &env;
    auto storage = Storage::open(def, log.log);
    ASSERT_FALSE(storage.ok());
    // There is no path to name here, so the error says what was being looked for.
    EXPECT_EQ(storage.error().where, "data folder");
}

TEST(Storage, FolderThatCannotBeMadeIsAnErrorNamingIt)
{
    TempFolder tmp;
    write_text(tmp / "file", "x");
    struct Case
    {
        const char* name;
        std::string dir;
        const char* reason;
    };
    // The two cases fail at different points. A folder cannot be created below a regular file, and
    // the system's own text for that is "Not a directory". In the second case the path exists but
    // is the wrong kind of thing.
    const Case cases[] = {
        {"under a file", tmp / "file/sub", "Not a directory"},
        {"is a file", tmp / "file", "not a folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeptLog log;
        auto storage = Storage::open({.data_dir = c.dir, .lang = "en"}, log.log);
        ASSERT_FALSE(storage.ok());
        EXPECT_EQ(storage.error().where, c.dir);
        EXPECT_NE(storage.error().message.find(c.reason), std::string::npos) << storage.error().message;
    }
}

TEST(Storage, ReadOnlyFolderIsAnError)
{
    // Permission bits do not hold root back, so the folder would count as writable and the test
    // would fail for no good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder tmp;
    std::string dir = tmp / "ro";
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(::mkdir(dir.c_str(), 0500), 0);
    KeptLog log;
    auto storage = Storage::open({.data_dir = dir, .lang = "en"}, log.log);
    ASSERT_FALSE(storage.ok());
    EXPECT_EQ(storage.error().where, dir);
    EXPECT_NE(storage.error().message.find("not writable"), std::string::npos);
    ::chmod(dir.c_str(), 0700);
}

// Gives each test an open storage on a new folder "data" inside a temporary one. The extra level
// leaves room beside the data folder, where a path that climbs out would land and be noticed.
class StorageFiles : public ::testing::Test
{
protected:
    Storage open()
    {
        auto s = Storage::open({.data_dir = tmp.path() + "/data", .lang = "en"}, log.log);
        // EXPECT is used because the ASSERT macros can only return from a function without a
        // result.
        EXPECT_TRUE(s.ok());
        return std::move(*s);
    }

    TempFolder tmp;
    KeptLog log;
    // Has to stay below tmp and log: members are initialised in the order of declaration, and
    // open() uses both.
    Storage storage = open();
    // Built from tmp rather than asked of the storage, so the expected paths do not depend on the
    // code under test.
    std::string data = tmp.path() + "/data";
};

TEST_F(StorageFiles, DataFileKeepsEverythingUnderTheDataFolder)
{
    struct Case
    {
        const char* relative;
        std::string expected;
    };
    // A leading slash means the data folder, not the root of the disk. Going up is fine as long as
    // the path stays inside: "a/../b" goes one level down and one up, and "a/.." ends at the data
    // folder itself. "..." is an ordinary name.
    const Case cases[] = {
        {"/saves/ss.sav", data + "/saves/ss.sav"},
        {"saves/ss.sav", data + "/saves/ss.sav"},
        {"", data},
        {"/", data},
        {"a/./b//c/", data + "/a/b/c"},
        {"a/../b", data + "/b"},
        {"a/..", data},
        {"...", data + "/..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        auto path = storage.data_file(c.relative);
        ASSERT_TRUE(path.ok()) << path.error().text();
        EXPECT_EQ(*path, c.expected);
    }
}

TEST_F(StorageFiles, DataFileRefusesToClimbOut)
{
    // Depth decides: "a/../../x" goes to 1, 0 and then -1, which is outside, even though it goes
    // down again afterwards. The last entry holds a zero byte, where system calls would end the
    // path and use "a" instead. Its length is given so that the view keeps all three characters.
    const std::string_view refused[] = {
        "..", "/../etc/passwd", "a/../../x", "saves/../../..", std::string_view("a\0b", 3),
    };
    for (std::string_view r : refused)
    {
        SCOPED_TRACE(std::string(r));
        auto path = storage.data_file(r);
        ASSERT_FALSE(path.ok()) << *path;
        // The error names the data folder that would have been left, not the refused path.
        EXPECT_EQ(path.error().where, data);
    }
    // Every path stays inside: an absolute path elsewhere is read as text under the data folder.
    EXPECT_EQ(*storage.data_file("/etc/passwd"), data + "/etc/passwd");
    EXPECT_FALSE(storage.exists("/etc/passwd"));
    // On disk this path and "../data" both lead to the data folder, which exists. The answer still
    // has to be no, because they step above it on the way.
    EXPECT_FALSE(storage.exists(data + "/../data"));
    EXPECT_FALSE(storage.exists("../data"));
    EXPECT_FALSE(storage.read_file("../data/x").ok());
    EXPECT_FALSE(storage.write_file_atomic("../escaped", bytes_of("x")).ok());
    // "../escaped" would have landed here, next to the data folder.
    EXPECT_FALSE(std::filesystem::exists(tmp / "escaped"));
}

TEST_F(StorageFiles, SaveFolderAndFileRoundTrip)
{
    EXPECT_FALSE(storage.exists("/saves"));
    // Creates all three levels in one call.
    ASSERT_TRUE(storage.create_directory("/saves/deeper/still").ok());
    EXPECT_TRUE(storage.is_directory("/saves/deeper"));
    EXPECT_TRUE(storage.create_directory("/saves").ok()) << "an existing folder is fine";

    // The game builds absolute paths from data_path(), so both forms must reach the same file.
    std::string absolute = storage.data_path() + "/saves/ss.sav";
    // Zero bytes, 0xFF and a newline would come back changed or cut short if the content were
    // handled as text anywhere on the way.
    const std::vector<std::uint8_t> content = {0, 1, 2, 0xFF, '\n', 0};
    Status written = storage.write_file_atomic(absolute, content);
    ASSERT_TRUE(written.ok()) << written.error().text();
    EXPECT_TRUE(storage.exists("/saves/ss.sav"));
    EXPECT_FALSE(storage.is_directory("/saves/ss.sav"));
    auto read = storage.read_file("/saves/ss.sav");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, content);

    auto names = storage.list_directory("/saves");
    ASSERT_TRUE(names.ok());
    // The list holds bare names in sorted order and does not go deeper: "still", inside "deeper",
    // is missing from it.
    EXPECT_EQ(*names, (std::vector<std::string>{"deeper", "ss.sav"}));

    ASSERT_TRUE(storage.remove_file(absolute).ok());
    EXPECT_FALSE(storage.exists(absolute));
    EXPECT_TRUE(storage.remove_file(absolute).ok()) << "an absent file is already removed";
    // Removing is for files. A folder gives an error and has to survive the attempt.
    auto folder = storage.remove_file("/saves/deeper");
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(storage.is_directory("/saves/deeper"));
}

TEST_F(StorageFiles, CreateDirectoryOverAFileIsAnError)
{
    write_text(data + "/saves", "not a folder");
    // An ASSERT inside write_text() only leaves that helper, so the test checks for itself that
    // the file is in place.
    ASSERT_TRUE(std::filesystem::is_regular_file(data + "/saves"));
    auto made = storage.create_directory("/saves");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().where, data + "/saves");
    // A file in the middle of the path is as much of an obstacle as one at its end.
    EXPECT_FALSE(storage.create_directory("/saves/sub").ok());
}

TEST_F(StorageFiles, ReadFileErrorsNameThePath)
{
    write_text(data + "/hundred", std::string(100, 'x'));
    std::filesystem::create_directory(data + "/folder");
    struct Case
    {
        const char* name;
        const char* path;
        std::size_t cap;
        bool ok;
    };
    // The cap is the largest size allowed: 100 bytes pass with a cap of 100 and fail with 99. A
    // file over the cap is an error and is not cut to fit.
    const Case cases[] = {
        {"at the cap", "hundred", 100, true},
        {"over the cap", "hundred", 99, false},
        {"missing", "absent", default_read_cap, false},
        {"folder", "folder", default_read_cap, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto read = storage.read_file(c.path, c.cap);
        // Has to stop the case on a mismatch, because the next lines read either the value or the
        // error, and only one of them is there.
        ASSERT_EQ(read.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(read->size(), 100u);
        else
            EXPECT_EQ(read.error().where, data + "/" + c.path);
    }
}

TEST_F(StorageFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(storage.write_file_atomic("f.bin", bytes_of("old")).ok());
    // The second content is longer than the first and the third is empty, so leftovers of an
    // earlier write would show in either direction.
    ASSERT_TRUE(storage.write_file_atomic("f.bin", bytes_of("new and longer")).ok());
    EXPECT_EQ(read_text(data + "/f.bin"), "new and longer");
    // Empty content is a valid write: the file stays and has no bytes.
    ASSERT_TRUE(storage.write_file_atomic("f.bin", {}).ok());
    EXPECT_EQ(read_text(data + "/f.bin"), "");
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"f.bin"}));
}

TEST_F(StorageFiles, AtomicWriteKeepsModeOfReplacedFile)
{
    ASSERT_TRUE(storage.write_file_atomic("f", bytes_of("a")).ok());
    struct stat st{};
    ASSERT_EQ(::stat((data + "/f").c_str(), &st), 0);
    // The mask 0777 keeps the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a new file must not stay private like a temporary file";
    ::chmod((data + "/f").c_str(), 0640);
    ASSERT_TRUE(storage.write_file_atomic("f", bytes_of("b")).ok());
    ASSERT_EQ(::stat((data + "/f").c_str(), &st), 0);
    // 0640 differs from the 0644 of a new file, so it can only have been taken over from the file
    // being replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(StorageFiles, FailedWriteKeepsOldContent)
{
    ASSERT_TRUE(storage.write_file_atomic("f.bin", bytes_of("old content")).ok());

    // A file size limit makes write() fail half way through, which is what a full disk does.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() returns an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    rlimit small = saved;
    // 64 bytes are far less than the 4096 written below, so the write cannot complete.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status written = storage.write_file_atomic("f.bin", std::vector<std::uint8_t>(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    // The checks wait until the limit and the signal handler are restored. The limit holds for the
    // whole process, and a failing ASSERT would leave the test with it still in force.
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().where, data + "/f.bin");
    // "File too large" is the system's text for a write beyond the limit, so the cause has to make
    // it into the message.
    EXPECT_NE(written.error().message.find("too large"), std::string::npos) << written.error().message;
    // The old content survives because the new bytes do not go into the file itself until they are
    // complete.
    EXPECT_EQ(read_text(data + "/f.bin"), "old content");
    EXPECT_EQ(names_in(data), (std::vector<std::string>{"f.bin"}));
}

TEST_F(StorageFiles, WriteThatCannotReplaceIsAnErrorAndLeavesNoTemporaryFile)
{
    std::filesystem::create_directories(data + "/taken/child");
    struct Case
    {
        const char* name;
        const char* path;
    };
    // A file cannot take the place of a folder, and a missing parent is an error rather than
    // something to create.
    const Case cases[] = {
        {"target is a folder", "taken"},
        {"parent missing", "absent/f.bin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Status written = storage.write_file_atomic(c.path, bytes_of("x"));
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().where, data + "/" + c.path);
        // "taken" alone means two things: no temporary file is left, and "absent" was not created
        // on the side.
        EXPECT_EQ(names_in(data), (std::vector<std::string>{"taken"}));
    }
}

TEST_F(StorageFiles, ListingAMissingFolderIsAnError)
{
    auto names = storage.list_directory("absent");
    // A missing folder must not look like an empty one, so it is an error and not an empty list.
    ASSERT_FALSE(names.ok());
    EXPECT_EQ(names.error().where, data + "/absent");
}

} // namespace
} // namespace platform
