/*
 * Checks the process-wide log printer: who creates and releases it, which lines the level lets
 * through, and the exact text of the lines. The printer and the level are global, so the fixture
 * demands that no printer exists at the start and puts both back at the end. Most tests start
 * capturing, create a printer, set a level, log through the macros, release the printer and then
 * examine the captured text. Several expectations contain file names, line numbers and function
 * names of this very source, so moving or renaming code here can change them.
 */
#include "baseutility/logprinter.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform_dependence/posix/mos.h"

namespace
{

// Every test leaves the process without a printer and with the load-time
// level, as it found it.
class LoggerTest : public ::testing::Test
{
protected:
    // A printer left over from elsewhere would receive this test's lines, so the test fails at
    // once if one exists.
    void SetUp() override { ASSERT_EQ(GetLogPrinter(), nullptr); }
    void TearDown() override
    {
        // The printer is reference counted, and a test that stopped early may hold several
        // references, so one release might not be enough.
        while (GetLogPrinter() != nullptr)
            ReleaseLogPrinter();
        SetLogLevel(-1);
    }

    // Starts a standard-output printer at the level and captures what follows.
    void StartStdout(int32_t level)
    {
        // Capturing has to start before the printer is created, because creation already prints
        // the opening line.
        testing::internal::CaptureStdout();
        ASSERT_NE(CreateLogPrinter(LOG_PRINTER_STDOUT), nullptr);
        SetLogLevel(level);
    }
    std::string StopStdout()
    {
        // Releasing first lets the closing line fall inside the captured text.
        ReleaseLogPrinter();
        return testing::internal::GetCapturedStdout();
    }
};

// Gives the log macros a known class and method name. Each function returns the line number of its
// log statement as the line before the return, so the two statements must stay directly below one
// another.
struct LayoutProbe {
    static int Start(int value)
    {
        UPNP_LOG_DEBUG("value is %d", value);
        return __LINE__ - 1;
    }
    static int Plain()
    {
        // There are no arguments here, so the percent sign must come through as plain text.
        UPNP_LOG_ERROR("100% done");
        return __LINE__ - 1;
    }
    static int Ssdp()
    {
        UPNP_LOG_SSDP("M-SEARCH from %s", "127.0.0.1");
        return __LINE__ - 1;
    }
};

TEST_F(LoggerTest, NothingWithoutPrinterWhateverTheLevel)
{
    SetLogLevel(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    UPNP_LOG_FATAL("never %d", 1);
    {
        UPNP_FUNC_TRACER();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Without a printer even the highest severity counts as disabled, although the level is 0.
    EXPECT_FALSE(UpnpLogEnabled(LOG_LOG_FATAL));
}

TEST_F(LoggerTest, LevelGatesTheLines)
{
    // A line is printed if its severity is at least the set level. Debug ranks above info and
    // warning: level 3 still shows debug but hides those two. SSDP lines outlast fatal ones, being
    // the only ones left at level 6, and level 8 silences them too.
    struct Row {
        int32_t level;
        bool info, warning, debug, error, fatal, ssdp;
    } rows[] = {
        {-1, true, true, true, true, true, true},      {1, true, true, true, true, true, true},
        {3, false, false, true, true, true, true},     {4, false, false, false, true, true, true},
        {5, false, false, false, false, true, true},   {6, false, false, false, false, false, true},
        {8, false, false, false, false, false, false},
    };
    for (const Row &row : rows) {
        StartStdout(row.level);
        UPNP_LOG_INFO("line-info");
        UPNP_LOG_WARNING("line-warning");
        UPNP_LOG_DEBUG("line-debug");
        UPNP_LOG_ERROR("line-error %d", 4);
        UPNP_LOG_FATAL("line-fatal");
        UPNP_LOG_SSDP("line-ssdp");
        const std::string out = StopStdout();
        EXPECT_EQ(out.find("[Info] ") != std::string::npos, row.info) << row.level;
        EXPECT_EQ(out.find("[Warning] ") != std::string::npos, row.warning) << row.level;
        EXPECT_EQ(out.find("[Debug] ") != std::string::npos, row.debug) << row.level;
        EXPECT_EQ(out.find("[Error] ") != std::string::npos, row.error) << row.level;
        EXPECT_EQ(out.find("[Fatal] ") != std::string::npos, row.fatal) << row.level;
        // SSDP lines carry no severity tag of the kind searched for above, so the message text is
        // looked up instead.
        EXPECT_EQ(out.find("line-ssdp") != std::string::npos, row.ssdp) << row.level;
    }
}

TEST_F(LoggerTest, LineLayout)
{
    StartStdout(LOG_LOG_DEBUG);
    const int formatted = LayoutProbe::Start(7);
    const int plain = LayoutProbe::Plain();
    const int ssdp = LayoutProbe::Ssdp();
    const std::string out = StopStdout();

    const std::string tid = std::to_string(MGetCurrentThreadId());
    const std::string file = __FILE__;
    // Line numbers and thread ids stand in parentheses or behind "tid:", so the replacement of
    // bracketed numbers below leaves them to be compared exactly.
    const std::string expected =
        "=========>begin Loging!\n"
        "[T][Tamsen_8081_Halvix_Stack_1.0.0.11][Debug]  " +
        file + "\\LayoutProbe::Start(" + std::to_string(formatted) + ")thread(" + tid + "): value is 7\n" +
        "[T][Tamsen_8081_Halvix_Stack_1.0.0.11][Error]  " + file + "\\LayoutProbe::Plain(" +
        std::to_string(plain) + ")thread(" + tid + "): 100% done\n" +
        "[Tamsen_8081_Halvix_Stack_1.0.0.11][SSDP][T][tid:" + tid + "] " + file + ":" + std::to_string(ssdp) +
        "<LayoutProbe::Ssdp>: M-SEARCH from 127.0.0.1\n" + "=========>end Loging!\n";
    // Tick counts vary: replace each bracketed number by T.
    const std::string normalised = std::regex_replace(out, std::regex(R"(\[\d+\])"), "[T]");
    EXPECT_EQ(normalised, expected);
}

TEST_F(LoggerTest, TracerPrintsEnterAndLeaveAtDebugOnly)
{
    // The inner block ends the tracer's life before the output is collected; without it the leave
    // line would come too late to be captured.
    StartStdout(LOG_LOG_DEBUG);
    {
        UPNP_FUNC_TRACER();
    }
    std::string out = StopStdout();
    // The function name is the class that the test macro generates, so renaming this test means
    // changing both patterns. The version in these lines ends in 10, while LineLayout expects 11
    // in ordinary lines.
    const std::regex enter(
        R"(\[\d+\]\[Tamsen_8081_Halvix_Stack_1\.0\.0\.10\]Enter\*\*\*file\[.*logprinter_test\.cpp\],line\[\d+\],func\[LoggerTest_TracerPrintsEnterAndLeaveAtDebugOnly_Test::TestBody\]\n)");
    const std::regex leave(
        R"(\[\d+\]\[Tamsen_8081_Halvix_Stack_1\.0\.0\.10\]Leave\*\*\*file\[.*logprinter_test\.cpp\],line\[\d+\],func\[LoggerTest_TracerPrintsEnterAndLeaveAtDebugOnly_Test::TestBody\], \(Time=\d+ms\)\n)");
    EXPECT_TRUE(std::regex_search(out, enter)) << out;
    EXPECT_TRUE(std::regex_search(out, leave)) << out;

    StartStdout(LOG_LOG_ERROR);
    {
        UPNP_FUNC_TRACER();
    }
    out = StopStdout();
    // The three asterisks occur in both the enter and the leave line, so one search covers the
    // two.
    EXPECT_EQ(out.find("***"), std::string::npos) << out;
}

TEST_F(LoggerTest, PrinterKindsAndReferenceCount)
{
    // Unsupported kinds give null and leave no printer behind.
    EXPECT_EQ(CreateLogPrinter(2), nullptr);
    EXPECT_EQ(CreateLogPrinter(9), nullptr);
    EXPECT_EQ(GetLogPrinter(), nullptr);

    testing::internal::CaptureStderr();
    LogPrinterDelegate *debugger = CreateLogPrinter(LOG_PRINTER_DEBUGGER);
    ASSERT_NE(debugger, nullptr);
    // Another kind while one exists: the first stays and gains a reference.
    EXPECT_EQ(CreateLogPrinter(LOG_PRINTER_STDOUT), debugger);
    SetLogLevel(LOG_LOG_INFO);
    UPNP_LOG_INFO("to stderr");
    // Two creations made two references, so the first release keeps the printer and the second
    // destroys it.
    ReleaseLogPrinter();
    EXPECT_EQ(GetLogPrinter(), debugger);
    ReleaseLogPrinter();
    EXPECT_EQ(GetLogPrinter(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(err.rfind("=========>begin win32 Console!\n", 0), 0u) << err;
    EXPECT_NE(err.find("to stderr\n"), std::string::npos);
    EXPECT_NE(err.find("=========>end win32 Console!\n"), std::string::npos);

    testing::internal::CaptureStdout();
    {
        // Creates the printer and sets the level for the length of the block, and its destructor
        // releases the printer. The null kind exists as a printer but discards even fatal lines.
        AutoInitMyLoger logger(LOG_PRINTER_NULL, LOG_LOG_INFO);
        EXPECT_NE(GetLogPrinter(), nullptr);
        EXPECT_EQ(GetLogLevel(), LOG_LOG_INFO);
        UPNP_LOG_FATAL("swallowed");
    }
    EXPECT_EQ(GetLogPrinter(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LoggerTest, OverlongMessageIsCutToTheBuffer)
{
    StartStdout(LOG_LOG_INFO);
    const std::string big(3 * kLogPrintBufferSize, 'x');
    UPNP_LOG_INFO("%s|end", big.c_str());
    // PrintString takes finished text, not a format, so the percent signs come out unchanged.
    GetLogPrinter()->PrintString("%s %d raw\n");
    const std::string out = StopStdout();
    const size_t first = out.find("xxx");
    ASSERT_NE(first, std::string::npos);
    const size_t xs = out.find_first_not_of('x', first) - first;
    // One byte of the buffer goes to the terminator. The prefix of the line doesn't reduce the
    // room for the message, and everything after the cut, including "|end", is lost.
    EXPECT_EQ(xs, kLogPrintBufferSize - 1);
    EXPECT_EQ(out.find("|end"), std::string::npos);
    EXPECT_NE(out.find("%s %d raw\n"), std::string::npos);
}

TEST(LogFunctionName, ExtractsClassAndMethod)
{
    // The return type, the parameters, a trailing const and the anonymous namespace are dropped.
    // Template arguments stay, even with a blank and a comma inside, so the name can't simply be
    // cut at the last blank.
    struct Row {
        const char *pretty;
        const char *name;
    } rows[] = {
        {"virtual int32_t UThreadTask::Start(UTaskManager*, void*, uint32_t)", "UThreadTask::Start"},
        {"static UString* UString::New(const char*)", "UString::New"},
        {"UTask::UTask()", "UTask::UTask"},
        {"void Foo<int, char>::Bar() const", "Foo<int, char>::Bar"},
        {"int main()", "main"},
        {"static int {anonymous}::Probe::Run(int)", "Probe::Run"},
    };
    for (const Row &row : rows) {
        char out[64];
        UpnpLogFunctionName(row.pretty, out, sizeof(out));
        EXPECT_STREQ(out, row.name);
    }
    // Six bytes hold five characters and the terminator, so "A::LongName" is cut to "A::Lo".
    char tiny[6];
    UpnpLogFunctionName("void A::LongName()", tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "A::Lo");
}

} // namespace
