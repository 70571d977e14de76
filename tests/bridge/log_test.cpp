// The diagnostic log: the record format, what stops logging, and the three
// modes chosen when InitCamera starts the log; and the library's directory,
// where the log files and the vendor libraries are looked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "fake_jni.h"
#include "log_reader.h"
#include "session.h"
#include "stage.h"

using namespace vz;

namespace {

// writeLog on a log file of the test's own, as if startLog had chosen it.
class WriteLog : public ::testing::Test {
 protected:
  // Points session.logPath at an empty file of the stage and enables logging, so writeLog appends
  // there without startLog. The file starts empty because the tests compare its whole content.
  void SetUp() override {
    path = stage.path("VizodozuCameraNative_a.log");
    writeFile(path, "");
    // snprintf stops at the array's size and always ends the text with a NUL, so logPath holds the
    // path as a C string.
    std::snprintf(session.logPath.data(), session.logPath.size(), "%s", path.c_str());
    session.logEnabled = true;
  }
  Stage stage;
  std::string path;
};

TEST_F(WriteLog, InformationRecordIsTimeLineThenText) {
  // Code 0 makes an information record. It is a time line of hours, minutes, seconds and three
  // digits of milliseconds, then the text, each line ended by CRLF.
  writeLog(0, "InitCamera");
  EXPECT_TRUE(std::regex_match(readFile(path), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}\r\nInitCamera\r\n")))
      << readFile(path);
}

TEST_F(WriteLog, ErrorRecordCarriesTheCodeInUpperCaseHex) {
  // Each code is printed as its 32-bit pattern in upper-case hex without leading zeros. So -777
  // prints as FFFFFCF7, and 1 prints as 1.
  const struct {
    int32_t code;
    const char *line;
  } cases[] = {
      {0xA0000, "ERROR A0000:"},
      {-777, "ERROR FFFFFCF7:"},
      {static_cast<int32_t>(0x80230011u), "ERROR 80230011:"},
      {1, "ERROR 1:"},
  };
  for (const auto &c : cases) writeLog(c.code, "---InitCamera / getKessa");
  std::string log = readFile(path);
  auto records = parseLog(log);
  ASSERT_EQ(records.size(), 4u) << log;
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(records[i].code, static_cast<uint32_t>(cases[i].code));
    EXPECT_EQ(records[i].text, "---InitCamera / getKessa");
    // The search shows the order: the time line's CRLF, the ERROR line, then the text on the next
    // line.
    EXPECT_NE(log.find(std::string("\r\n") + cases[i].line + "\r\n---InitCamera"), std::string::npos) << cases[i].line;
  }
}

TEST_F(WriteLog, LongTextIsCutTo510Characters) {
  std::string text(600, 'x');
  // Cutting 600 characters to 510 keeps indices 0 to 509, so the y at 509 must be the last
  // character kept.
  text[509] = 'y';
  writeLog(0, text.c_str());
  // Code 0x80 makes an error record, which shows that error records are cut the same way.
  writeLog(0x80, text.c_str());
  auto records = readLog(path);
  ASSERT_EQ(records.size(), 2u);
  for (const auto &record : records) EXPECT_EQ(record.text, std::string(509, 'x') + "y");
}

TEST_F(WriteLog, RemovedFileStopsLoggingForTheRestOfTheProcess) {
  // The first write succeeds. The file is then removed under the library, so the next write must
  // fail rather than create the file again.
  writeLog(0, "first");
  std::filesystem::remove(path);
  writeLog(0, "second");
  EXPECT_FALSE(fileExists(path)) << "a removed log must not be created again";
  writeFile(path, "");
  // The file is there again, yet nothing is written: the failed write cleared logEnabled, and
  // nothing here sets it back.
  writeLog(0, "third");
  EXPECT_EQ(readFile(path), "");
  EXPECT_FALSE(session.logEnabled);
}

TEST_F(WriteLog, FileHeldOpenElsewhereStopsLogging) {
  // Share mode 0 holds the file exclusively, so writeLog cannot open it while the handle is open.
  HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  writeLog(0, "while held");
  CloseHandle(holder);
  // The file is free again, but the failure has already stopped logging, as with a removed file.
  writeLog(0, "after");
  EXPECT_EQ(readFile(path), "");
}

TEST_F(WriteLog, DisabledLogWritesNothing) {
  session.logEnabled = false;
  writeLog(0, "nothing");
  EXPECT_EQ(readFile(path), "");
}

// The log modes, chosen by the files present when InitCamera starts the log.
class LogMode : public ::testing::Test {
 protected:
  // Loads the library through the stage and calls its InitCamera export. jni.ints turns the
  // returned Java int array into a vector whose element 0 is the result code.
  std::vector<int32_t> initCamera() { return jni.ints(stage.load().InitCamera(jni.env(), nullptr)); }
  std::string appendLog() { return stage.path("VizodozuCameraNative_a.log"); }
  std::string freshLog() { return stage.path("VizodozuCameraNative.log"); }
  Stage stage;
  FakeJni jni;
};

// The records a first successful InitCamera writes. The success text ends in its own CRLF, so the
// parsed text keeps it.
const std::vector<LogRecord> kInitRecords = {{0, "InitCamera"}, {0, "InitCamera successful\r\n"}};

TEST_F(LogMode, AppendModeAddsBannerAndLeavesTheFreshLogAlone) {
  writeFile(appendLog(), "earlier session\r\n");
  writeFile(freshLog(), "keep me");
  ASSERT_EQ(initCamera()[0], 0);
  std::string log = readFile(appendLog());
  std::string start = std::string("earlier session\r\n") + kSessionBanner;
  // compare gives 0 only when the log starts with the earlier content and then the banner. This
  // shows append mode keeps what was there and adds the banner after it.
  ASSERT_EQ(log.compare(0, start.size(), start), 0) << log;
  EXPECT_EQ(parseLog(log.substr(start.size())), kInitRecords) << describe(parseLog(log.substr(start.size())));
  // With both files present, the append log is chosen and the fresh log keeps its content.
  EXPECT_EQ(readFile(freshLog()), "keep me");
}

TEST_F(LogMode, FreshModeEmptiesTheLogFirst) {
  writeFile(freshLog(), "stale\r\n");
  ASSERT_EQ(initCamera()[0], 0);
  auto records = readLog(freshLog());
  EXPECT_EQ(records, kInitRecords) << describe(records);
  EXPECT_FALSE(fileExists(appendLog()));
}

TEST_F(LogMode, NoLogFileMeansNoLogging) {
  ASSERT_EQ(initCamera()[0], 0);
  EXPECT_FALSE(fileExists(appendLog()));
  EXPECT_FALSE(fileExists(freshLog()));
}

TEST_F(LogMode, ReadOnlyLogFileCountsAsMissing) {
  writeFile(freshLog(), "read only");
  // Once the fresh log is read-only, InitCamera still succeeds but writes nothing to it.
  std::filesystem::permissions(freshLog(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
  ASSERT_EQ(initCamera()[0], 0);
  EXPECT_EQ(readFile(freshLog()), "read only");
  // Gives the owner write access again so the stage can delete the file.
  std::filesystem::permissions(freshLog(), std::filesystem::perms::owner_all);
}

TEST_F(LogMode, SecondInitCameraKeepsTheModeWithoutANewBanner) {
  writeFile(appendLog(), "");
  ASSERT_EQ(initCamera()[0], 0);
  ASSERT_EQ(initCamera()[0], 0);
  std::string log = readFile(appendLog());
  EXPECT_EQ(log.find(kSessionBanner), 0u);
  // The banner is found at offset 0 and nowhere from offset 1 on, so it appears exactly once.
  EXPECT_EQ(log.find(kSessionBanner, 1), std::string::npos);
  auto records = parseLog(log);
  // The second releases the camera the first opened before it opens again.
  std::vector<LogRecord> expected = kInitRecords;
  expected.insert(expected.end(), {{0, "InitCamera"},
                                   {0, "ReleaseCamera"},
                                   {0, "StopCamera successful\r\n"},
                                   {0, "ReleaseCamera successful"},
                                   {0, "InitCamera successful\r\n"}});
  EXPECT_EQ(records, expected) << describe(records);
}

TEST_F(LogMode, EntryPointsBeforeInitCameraWriteNothing) {
  writeFile(appendLog(), "");
  const Exports &lib = stage.load();
  // No export called before InitCamera writes to the log, even though the append file exists.
  lib.StopCOC(jni.env(), nullptr);
  lib.RunCOCAsVIDEO(jni.env(), nullptr);
  lib.ReleaseCamera(jni.env(), nullptr);
  lib.QryCamRam(jni.env(), nullptr);
  lib.SetUpCamera(jni.env(), nullptr, jni.newInts(std::vector<int32_t>(SETTINGS_COUNT, 0)));
  EXPECT_EQ(readFile(appendLog()), "");
  ASSERT_EQ(initCamera()[0], 0);
  // The first InitCamera starts the log, so its banner opens the file.
  EXPECT_EQ(readFile(appendLog()).find(kSessionBanner), 0u);
}

// The log files are looked for in the current directory when the library was
// loaded under another name: its directory cannot be told then.
TEST(LogLocation, LibraryUnderAnotherFileNameLogsInTheCurrentDirectory) {
  Stage stage("OtherName.dll");
  Stage elsewhere;  // a folder of its own to make current
  writeFile(stage.path("VizodozuCameraNative.log"), "beside the library");
  writeFile(elsewhere.path("VizodozuCameraNative.log"), "current");
  const std::string saved = currentDirectory();
  // Makes another folder current, with a log file of its own, so the two candidate logs can be
  // told apart.
  ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.dir().c_str()));
  FakeJni jni;
  const std::vector<int32_t> result = jni.ints(stage.load().InitCamera(jni.env(), nullptr));
  // The current directory is restored before any expectation is checked.
  SetCurrentDirectoryA(saved.c_str());
  // Under this name InitCamera fails, yet its first record still goes to the current directory's
  // log.
  EXPECT_NE(result[0], 0);
  std::vector<LogRecord> records = readLog(elsewhere.path("VizodozuCameraNative.log"));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), (LogRecord{0, "InitCamera"})) << describe(records);
  EXPECT_EQ(readFile(stage.path("VizodozuCameraNative.log")), "beside the library");
}

// The one rule by which the library finds its directory, for the vendor
// libraries and the log alike: its module path cut before its own file name.
TEST(LibraryDirectory, IsTheFolderTheLibraryWasLoadedFromWithItsCase) {
  Stage stage;
  stage.load();
  std::array<char, PATH_CHARS> directory;
  // A result of 0 means success, and the directory is compared exactly, case included, with the
  // stage folder.
  ASSERT_EQ(LibraryDirectory(stage.libraryModule(), directory), 0u);
  EXPECT_EQ(std::string(directory.data()), stage.dir());
}

TEST(LibraryDirectory, ModulesThatAreNotTheLibraryHaveNone) {
  Stage renamed("OtherName.dll");
  renamed.load();
  // A null module names the host program, which, like a library under another file name, has no
  // directory here.
  for (HMODULE module : {renamed.libraryModule(), HMODULE{nullptr}}) {  // nullptr: the host program
    std::array<char, PATH_CHARS> directory;
    // Filling the buffer with 'x' shows that a failure leaves an empty string, not stale bytes.
    directory.fill('x');
    EXPECT_EQ(LibraryDirectory(module, directory), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(directory.data(), "");
  }
}

#ifndef _WIN32
TEST(LibraryDirectory, PathLongerThanItsBufferGivesNone) {
  Stage stage;
  // Two folder levels of PATH_CHARS/2 characters each, plus separators and the stage folder, make
  // a path longer than PATH_CHARS.
  const std::string level(PATH_CHARS / 2, 'd');  // a folder name may hold 255 characters
  std::string deep = stage.dir() + level + "/" + level + "/";
  std::filesystem::create_directories(deep);
  // The copy keeps the library's own file name, so only the path's length can make
  // LibraryDirectory fail.
  std::filesystem::copy_file(stage.path("VizodozuCameraNative.dll"), deep + "VizodozuCameraNative.dll");
  HMODULE library = LoadLibraryA((deep + "VizodozuCameraNative.dll").c_str());
  ASSERT_NE(library, nullptr);
  std::array<char, PATH_CHARS> directory;
  directory.fill('x');
  EXPECT_EQ(LibraryDirectory(library, directory), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_STREQ(directory.data(), "");
  FreeLibrary(library);
}
#endif

}  // namespace
