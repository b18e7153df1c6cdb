// The program's standard output closed, failing or read as it goes, signals that end it,
// and scripts that end the process or leave work for its close.
#include "tests/process/process_fixture.h"
#include "tests/process/servers.h"
#include "tests/read_file.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes to the scratch folder whether the script could write to standard output (the
// write goes straight through, so that its failure is seen at once), and what the
// program's descriptor 1 refers to: were its number left free, the next file opened would
// take it (the X connection, a file of the toolkit's or of the script) and receive what
// scripts print.
const char* const stdoutProbe = "local f = assert(io.open('$DIR/probe', 'w'))\n"
                                "io.stdout:setvbuf('no')\n"
                                "local written = io.stdout:write('probe\\n') ~= nil\n"
                                "io.stdout:setvbuf('line')\n"
                                "f:write(tostring(written))\n"
                                "f:close()\n"
                                "local link = io.popen('readlink /proc/$PPID/fd/1')\n"
                                "assert(io.open('$DIR/fd1', 'w')):write(link:read('*a'))\n"
                                "link:close()";

struct StdoutCase
{
    const char* name;
    Stdout out;
    const char* written; // what the probe finds
    const char* fd1;     // how the link of descriptor 1 starts
};

class ProcessStdout : public Process, public testing::WithParamInterface<StdoutCase>
{
};

// Under X, where a closed standard output once let the X connection take its number.
TEST_P(ProcessStdout, ScriptsWritesFailQuietlyAndTheWindowWorksOn)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Launch launch = Driver({"print('first') io.write(string.rep('x', 100000), '\\n')", stdoutProbe,
                            "local f = io.open('$DIR/last', 'w') f:close()"},
                           x.Display());
    launch.out = GetParam().out;

    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "probe"), GetParam().written);
    EXPECT_EQ(ReadFile(dir / "fd1").rfind(GetParam().fd1, 0), 0u) << ReadFile(dir / "fd1");
    EXPECT_TRUE(fs::exists(dir / "last")) << "the run after the failed writes did not happen";
    EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ProcessStdout,
    testing::Values(StdoutCase{"Pipe", Stdout::Pipe, "true", "pipe:"},
                    StdoutCase{"Closed", Stdout::Closed, "false", "/dev/null"},
                    StdoutCase{"DiskFull", Stdout::DiskFull, "false", "/dev/full"},
                    StdoutCase{"ReaderGone", Stdout::ReaderGone, "false", "pipe:"}),
    [](const testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

struct AnswerCase
{
    const char* name;
    const char* option;
    Stdout out;
    int exitCode;
    const char* err; // the line on standard error, after the program's name
};

class ProcessAnswer : public Process, public testing::WithParamInterface<AnswerCase>
{
};

// --help and --version on an output they cannot fill. A reader that is gone took what it
// wanted (luapad --help | head -n1): success, in silence. A full disk or a closed output
// lost the answer: an error.
TEST_P(ProcessAnswer, EndsWithItsExitCodeAndSaysOnlyWhatWentWrong)
{
    Launch launch;
    launch.program = luapadProgram;
    launch.args = {GetParam().option};
    launch.out = GetParam().out;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, GetParam().exitCode) << o.err;
    const std::string err = GetParam().err;
    EXPECT_EQ(o.err, err.empty() ? "" : std::string(luapadProgram) + ": " + err + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ProcessAnswer,
    testing::Values(AnswerCase{"HelpReaderGone", "--help", Stdout::ReaderGone, 0, ""},
                    AnswerCase{"VersionReaderGone", "--version", Stdout::ReaderGone, 0, ""},
                    AnswerCase{"HelpDiskFull", "--help", Stdout::DiskFull, 1,
                               "cannot write: No space left on device"},
                    AnswerCase{"VersionClosed", "--version", Stdout::Closed, 1,
                               "cannot write: Bad file descriptor"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

class ProcessSignal : public Process, public testing::WithParamInterface<int>
{
};

// A signal that ends the program while it is idle: at once, and what finished runs wrote to
// files, through the default output or a file of their own, is there.
TEST_P(ProcessSignal, EndsTheProgramAtOnceWithWhatFinishedRunsWrote)
{
    Launch launch = Driver({"io.output('$DIR/default') io.write('saved\\n')\n"
                            "kept = assert(io.open('$DIR/own', 'w')) kept:write('kept\\n')",
                            "print('ready')"});
    launch.args.insert(launch.args.begin(), "--stay");
    launch.signalAfter = "ready\n"; // printed by the run after the one that wrote
    launch.signal = GetParam();
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Start(launch);
    EXPECT_EQ(o.signal, GetParam()) << "exit code " << o.exitCode << "\n" << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(ReadFile(dir / "default"), "saved\n");
    EXPECT_EQ(ReadFile(dir / "own"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

class ProcessLines : public Process, public testing::WithParamInterface<Stdout>
{
};

// A line printed is out, in the pipe or the file, while the run that printed it goes on:
// the script never ends, and the test kills the program once it has read the line.
TEST_P(ProcessLines, EachPrintedLineLeavesBeforeTheRunEnds)
{
    Launch launch = Driver({"print('first') while true do end"});
    launch.out = GetParam();
    launch.outFile = (dir / "out").string();
    launch.signalAfter = "first\n";
    launch.signal = SIGKILL;
    const Outcome o = Start(launch);
    EXPECT_EQ(o.signal, SIGKILL) << o.err;
    EXPECT_EQ(o.out, "first\n");
}

INSTANTIATE_TEST_SUITE_P(Streams, ProcessLines, testing::Values(Stdout::Pipe, Stdout::File),
                         [](const testing::TestParamInfo<Stdout>& info) {
                             return info.param == Stdout::Pipe ? "Pipe" : "File";
                         });

// os.exit is the C library's exit, with the toolkit's application object still alive: what
// the toolkit holds per thread may be left unreferenced (tests/lsan.supp), which the leak
// check, at exit, would report in the exit code's place.
TEST_F(Process, OsExitEndsWithItsCodeAndEverythingWritten)
{
    Launch launch = Driver({"print('before') io.write('unterminated')\n"
                            "local f = assert(io.open('$DIR/file', 'w')) f:write('held')\n"
                            "os.exit(3)",
                            "print('never')"});
    TraceStacksThroughSystemLibraries(launch);
    const Outcome o = Start(launch);
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_EQ(o.out, "before\nunterminated");
    EXPECT_EQ(ReadFile(dir / "file"), "held");
}

TEST_F(Process, DefaultOutputFileIsCompleteOnceTheWindowIsClosed)
{
    const Outcome o =
        Start(Driver({"io.output('$DIR/file') io.write('first\\n', string.rep('x', 100000), '\\n')",
                      "io.write('second\\n')"}));
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "file"), "first\n" + std::string(100000, 'x') + "\nsecond\n");
}

TEST_F(Process, FailingFinaliserAtCloseIsSilent)
{
    const Outcome o = Start(Driver({"keep = newproxy(true)\n"
                                    "getmetatable(keep).__gc = function() error('in gc') end\n"
                                    "print('set')"}));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "set\n");
    EXPECT_EQ(o.err, "");
}

} // namespace
