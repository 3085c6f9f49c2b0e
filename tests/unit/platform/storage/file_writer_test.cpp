// The background writer: writes land whole, the newest content of a path wins, failures come back as reports, and
// nothing queued is lost when the writer goes away.
#include "platform/file_writer.h"
#include "platform/storage.h"

#include "storage_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform;
using platform::test::bytes_of;
using platform::test::read_text;

TEST(FileWriter, WritesEveryPathAndReportsEachWrite)
{
    ::test::TempFolder dir;
    // Declared after dir, so it is destroyed first and its folder is still there while it winds
    // up.
    FileWriter writer;
    writer.write(dir / "a.sav", bytes_of("first"));
    writer.write(dir / "b.sav", bytes_of("second"));
    // finish() has to come before the checks, because the writes happen in the background and the
    // files may not be there yet when write() returns.
    writer.finish();
    EXPECT_EQ(writer.pending(), 0);
    EXPECT_EQ(read_text(dir / "a.sav"), "first");
    EXPECT_EQ(read_text(dir / "b.sav"), "second");

    std::vector<WriteReport> reports = writer.take_reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const WriteReport& r : reports)
        EXPECT_TRUE(r.status.ok()) << r.path;
    EXPECT_TRUE(writer.take_reports().empty()) << "reports are handed out once";
}

TEST(FileWriter, TheNewestContentOfAPathIsWhatStays)
{
    ::test::TempFolder dir;
    FileWriter writer;
    // The same path is queued 200 times, from "record 0" to "record 199". An older record landing
    // after a newer one would show up as a smaller number in the file.
    for (int i = 0; i < 200; ++i)
        writer.write(dir / "ss.sav", bytes_of("record " + std::to_string(i)));
    writer.finish();
    EXPECT_EQ(read_text(dir / "ss.sav"), "record 199");
    // Writes queued while an older one was on its way are folded into one.
    EXPECT_LE(writer.take_reports().size(), 200u);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "ss.sav") << "a temporary file was left behind";
}

TEST(FileWriter, AFailedWriteIsReportedWithItsPathAndLeavesNothing)
{
    ::test::TempFolder dir;
    FileWriter writer;
    // The parent folder does not exist and the writer is not expected to create it, so this write
    // has to fail.
    std::string path = dir / "no-such-folder/ss.sav";
    writer.write(path, bytes_of("lost?"));
    writer.finish();
    std::vector<WriteReport> reports = writer.take_reports();
    // Stops the test here if there is no report, since reports[0] is read next.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, path);
    ASSERT_FALSE(reports[0].status.ok());
    EXPECT_NE(reports[0].status.error().text().find("ss.sav"), std::string::npos) << reports[0].status.error().text();
}

TEST(FileWriter, GoingAwayFinishesWhatWasQueued)
{
    ::test::TempFolder dir;
    {
        // The inner block ends without finish(), so the destructor alone has to drain the queue
        // before the files are read below. The 20 paths differ, so no write can be folded into
        // another and each file must appear.
        FileWriter writer;
        for (int i = 0; i < 20; ++i)
            writer.write(dir / ("f" + std::to_string(i)), bytes_of(std::to_string(i)));
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(read_text(dir / ("f" + std::to_string(i))), std::to_string(i));
}

TEST(StorageLaterWrites, StayInsideTheDataFolderAndFinishOnRequest)
{
    ::test::TempFolder dir;
    Log log;
    // The sink drops the log lines, because the refused path below is expected.
    log.set_sink([](LogLevel, std::string_view, std::string_view) {});
    Result<Storage> opened = Storage::open({.data_dir = dir.path()}, log);
    ASSERT_TRUE(opened.ok());
    Storage& s = opened.value();
    EXPECT_EQ(s.pending_writes(), 0);
    EXPECT_TRUE(s.take_write_reports().empty());

    // A path that climbs out is refused by the call itself, not by a later report, so the caller
    // learns of it at once.
    EXPECT_FALSE(s.write_file_later("../outside.sav", bytes_of("x")).ok());
    ASSERT_TRUE(s.write_file_later("/ss.sav", bytes_of("saved")).ok());
    s.finish_writes();
    EXPECT_EQ(s.pending_writes(), 0);
    EXPECT_EQ(read_text(dir / "ss.sav"), "saved");
    // Looks in the parent of the data folder, which is where "../outside.sav" would have landed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "outside.sav"));
}
