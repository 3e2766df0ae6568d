// The run's log and the reporting of messages: how a line is formed and cut,
// that a log which cannot be opened changes nothing else, and that a silent
// run logs a message instead of showing it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_log.h"
#include "driver/run_report.h"

namespace {

const LogTime kTime = {2026, 3, 7, 9, 5, 4, 21};

// Each event a line of its own with the time in front; line breaks and
// control characters never split an event; what does not fit is cut and
// marked.
TEST(FormatLogLine, OneLinePerEventCutToFit) {
    struct Case {
        const char* what;
        std::string text;
        size_t size;
        std::string expected;
    };
    const std::string stamp = "2026-03-07 09:05:04.021 ";
    const Case kCases[] = {
        {"plain", "work folder C:\\T\\KVSETUP0.TMP", kLogLineSize, stamp + "work folder C:\\T\\KVSETUP0.TMP\r\n"},
        {"line breaks become one blank", "ERROR B111: Cannot create temporary directory:\nC:\\T",
         kLogLineSize, stamp + "ERROR B111: Cannot create temporary directory: C:\\T\r\n"},
        {"CR and LF runs", "B104: Couldn't execute\r\"x\".\r\n\r\nError code = 2.", kLogLineSize,
         stamp + "B104: Couldn't execute \"x\". Error code = 2.\r\n"},
        {"control characters", std::string("a\x01" "b\tc\x1b", 6), kLogLineSize, stamp + "a?b\tc?\r\n"},
        {"exactly full", std::string(40 - 3 - stamp.size(), 'x'), 40, stamp + std::string(13, 'x') + "\r\n"},
        {"one too many", std::string(40 - 2 - stamp.size(), 'x'), 40, stamp + std::string(10, 'x') + "...\r\n"},
        {"far too long", std::string(5000, 'y'), kLogLineSize,
         stamp + std::string(kLogLineSize - 3 - stamp.size() - 3, 'y') + "...\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<char> line(c.size + 8, '#');
        size_t length = FormatLogLine(line.data(), c.size, kTime, c.text.c_str());
        EXPECT_EQ(c.expected, std::string(line.data()));
        EXPECT_EQ(c.expected.size(), length);
        EXPECT_LT(length, c.size);
        EXPECT_EQ('#', line[c.size]) << "nothing past the buffer";
    }
}

// A double of the file and the clock: what was written, in order.
struct FakeLog {
    bool refuse = false;
    std::string path;
    int argument = -1;
    size_t offset = 99;
    std::string text;
    int opened = 0;
    int closed = 0;
} fake;

int token;
void* Open(const char* path, int argument, size_t offset, uint32_t* error) {
    fake.path = path;
    fake.argument = argument;
    fake.offset = offset;
    if (fake.refuse) {
        *error = 3;
        return nullptr;
    }
    ++fake.opened;
    return &token;
}
int Write(void*, const char* bytes, size_t size) {
    fake.text.append(bytes, size);
    return 1;
}
void Close(void*) { ++fake.closed; }
void Now(LogTime* time) { *time = kTime; }
const RunLogPlatform kFakePlatform = {Open, Write, Close, Now};

std::vector<std::string> shown;
void Show(const char* text, const char* caption, HWND__*, const wchar_t*) {
    shown.push_back(std::string(caption ? caption : "(none)") + "|" + text);
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeLog();
        shown.clear();
        SetRunLogPlatform(&kFakePlatform);
        SetMessageSink(Show);
    }
    void TearDown() override {
        CloseRunLog();
        SetRunLogPlatform(nullptr);
        SetMessageSink(nullptr);
        SetSilentRun(false);
    }
};

// Events are appended as they happen; a message goes to the log before
// its box, and in a silent run to the log alone.
TEST_F(RunLogTest, LogsEventsAndMessagesInBothModes) {
    uint32_t error = 99;
    ASSERT_EQ(1, OpenRunLog("C:\\logs\\run.log", 2, 1, &error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ("C:\\logs\\run.log", fake.path);
    EXPECT_EQ(2, fake.argument);
    EXPECT_EQ(1u, fake.offset);
    LogEvent("extracted %s, %lu bytes", "SETUP.LNG", 153ul);
    ReportMessage("INTERNAL ERROR B115-14: Cannot decompress SETUP0409.DLL.", nullptr);
    SetSilentRun(true);
    ReportMessage("FATAL ERROR B104: Couldn't execute\r\"x\".\nError code = 2.", nullptr, nullptr);
    CloseRunLog();
    LogEvent("after the close");
    EXPECT_EQ(1, fake.closed);

    const std::string stamp = "2026-03-07 09:05:04.021 ";
    EXPECT_EQ(stamp + "extracted SETUP.LNG, 153 bytes\r\n" + stamp +
                  "message: INTERNAL ERROR B115-14: Cannot decompress SETUP0409.DLL.\r\n" + stamp +
                  "message (silent, not shown): FATAL ERROR B104: Couldn't execute \"x\". Error code = 2.\r\n",
              fake.text);
    EXPECT_EQ(std::vector<std::string>{"Quillstone|INTERNAL ERROR B115-14: Cannot decompress SETUP0409.DLL."}, shown);
}

// A log that cannot be opened: the error is told, nothing is written, and
// messages are shown as ever.
TEST_F(RunLogTest, ALogThatCannotBeOpenedChangesNothingElse) {
    fake.refuse = true;
    uint32_t error = 0;
    EXPECT_EQ(0, OpenRunLog("Q:\\missing\\run.log", 1, 2, &error));
    EXPECT_EQ(3u, error);
    CloseRunLog();
    EXPECT_EQ(0, fake.closed) << "no log was open";
    LogEvent("nowhere");
    ReportMessage("ERROR B111: Cannot create temporary directory:\nC:\\T", nullptr);
    EXPECT_EQ("", fake.text);
    EXPECT_EQ(std::vector<std::string>{"Quillstone|ERROR B111: Cannot create temporary directory:\nC:\\T"}, shown);

    SetRunLogPlatform(nullptr);
    EXPECT_EQ(0, OpenRunLog("run.log", 1, 2, &error));
    EXPECT_EQ(0u, error);
}

}  // namespace
