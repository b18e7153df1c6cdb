// In-process figures for a click on the main window's button, each next to its reference
// measured in the same run. The window is the real TForm1 on Qt's offscreen platform; a
// click is Button1->Click(), the path a mouse click takes once Qt has delivered it.
//
// Standard output is set up as luapad sets it up (line-buffered), then pointed at a pipe
// whose other end a thread drains, as a terminal or a `| tee` would.
#include "runtime/console.h"
#include "script_engine/lua_engine.h"
#include "tests/lua_state.h"
#include "tests/proc_status.h"
#include "tests/read_file.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string BenchFile(const std::string& name)
{
    return std::string(LUAPAD_BENCH_DIR) + "/" + name;
}

// A pipe whose read end a thread drains, counting line ends as they arrive and noting when
// the last read returned. Waiters sleep rather than spin: the machine has two cores, and a
// spinning waiter would take one from the writer or the reader.
class DrainedPipe
{
public:
    DrainedPipe()
    {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        reader_ = std::thread([this] { Drain(); });
    }
    ~DrainedPipe()
    {
        CloseWriteEnd();
        reader_.join();
        close(fds_[0]);
    }
    DrainedPipe(const DrainedPipe&) = delete;
    DrainedPipe& operator=(const DrainedPipe&) = delete;

    int WriteEnd() const { return fds_[1]; }
    void CloseWriteEnd()
    {
        if (fds_[1] >= 0)
            close(fds_[1]);
        fds_[1] = -1;
    }

    long long Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Waits until `lines` line ends in all have arrived and returns when the read that
    // brought the last of them returned; nullopt after `limit` without them.
    std::optional<Clock::time_point> AwaitLines(long long lines,
                                                Clock::duration limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return lines_ >= lines; }))
            return std::nullopt;
        return lastRead_;
    }

    // Waits for end of file (every write end closed); the line ends seen, or -1 on timeout.
    long long AwaitEnd(Clock::duration limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return ended_; }))
            return -1;
        return lines_;
    }

private:
    void Drain()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fds_[0], buffer, sizeof buffer);
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                arrived_.notify_all();
                return;
            }
            lines_ += std::count(buffer, buffer + n, '\n');
            lastRead_ = now;
            arrived_.notify_all();
        }
    }

    int fds_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    long long lines_ = 0;
    bool ended_ = false;
    Clock::time_point lastRead_;
    std::thread reader_;
};

// Points this process's standard output (fd 1) at a drained pipe while it lives.
class StdoutOnPipe
{
public:
    StdoutOnPipe()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(pipe_.WriteEnd(), STDOUT_FILENO);
    }
    ~StdoutOnPipe()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        pipe_.CloseWriteEnd(); // the reader sees the end once fd 1 no longer points there
    }
    StdoutOnPipe(const StdoutOnPipe&) = delete;
    StdoutOnPipe& operator=(const StdoutOnPipe&) = delete;

    DrainedPipe& Pipe() { return pipe_; }

private:
    DrainedPipe pipe_;
    int saved_ = -1;
};

// A main window as the program makes it, with `text` in place of the default script.
std::unique_ptr<TForm1> MakeForm(const std::string* text = nullptr)
{
    auto form = std::make_unique<TForm1>(nullptr);
    if (text != nullptr)
        form->Memo1->setPlainText(QString::fromUtf8(text->data(), qsizetype(text->size())));
    return form;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// --- Click to the last of the default script's ten lines arriving on the pipe.

constexpr int defaultScriptLines = 10;

// Times each `run` of the default script to the read that brings its last line.
template <class Run> void TimeToLastLine(benchmark::State& state, Run run)
{
    StdoutOnPipe out;
    for (auto _ : state) {
        const long long target = out.Pipe().Lines() + defaultScriptLines;
        const auto start = Clock::now();
        run();
        const auto arrived = out.Pipe().AwaitLines(target);
        if (!arrived) {
            state.SkipWithError("the ten lines did not arrive");
            break;
        }
        state.SetIterationTime(Seconds(*arrived - start));
    }
}

void BM_Click_DefaultScript(benchmark::State& state)
{
    const auto form = MakeForm();
    TimeToLastLine(state, [&] { form->Button1->Click(); });
}
BENCHMARK(BM_Click_DefaultScript)->UseManualTime();

void BM_Engine_DefaultScript(benchmark::State& state)
{
    const std::string text = MakeForm()->Memo1->Text();
    const StatePtr L(CreateLuaState());
    TimeToLastLine(state, [&] { ExecuteLuaString(L.get(), text); });
}
BENCHMARK(BM_Engine_DefaultScript)->UseManualTime();

// --- Click on a big script: memo read, CR LF join, UTF-8 conversion, load, trivial run.

// About `megabytes` MB of Lua: short blocks of arithmetic, each under a comment in Hangul as
// scripts typed in this window have them. Running it only adds up numbers.
std::string BigScript(int megabytes)
{
    const std::size_t size = std::size_t(megabytes) << 20;
    std::string text = "local n = 0\n";
    for (long i = 1; text.size() < size; ++i) {
        const std::string k = std::to_string(i % 1000);
        text += "-- 블록 " + std::to_string(i) + ": 값을 더한다\nn = n + " + k + " * 2 - (" + k +
                " % 7)\nif n > 1000000 then n = n - 1000000 end\n";
    }
    return text;
}

// Each size's script, a window holding it, the bytes a click on it runs and a state for the
// reference, made once: the repetitions run interleaved, and filling a memo with 10 MB takes
// longer than measuring. The reference's state lives as long as the window's, so both carry
// the garbage of earlier repetitions alike.
struct BigCase
{
    std::string script;
    std::unique_ptr<TForm1> form;
    std::string bytes;
    StatePtr L;
};
std::map<int, BigCase> bigCases; // emptied before the application object goes

BigCase& Big(int megabytes)
{
    BigCase& c = bigCases[megabytes];
    if (!c.form) {
        c.script = BigScript(megabytes);
        c.form = MakeForm(&c.script);
        c.bytes = c.form->Memo1->Text();
        c.L.reset(CreateLuaState());
    }
    return c;
}

// The click, and side by side with it the engine alone running the bytes the click runs
// (`luaL_loadbuffer` + `lua_pcall`): each iteration times both, the click as the iteration's
// time and the engine as the counter `reference_ms`, so that each repetition's ratio compares
// runs taken a moment apart on a machine whose speed drifts.
void BM_Click_BigScript(benchmark::State& state)
{
    BigCase& c = Big(int(state.range(0)));
    lua_State* L = c.L.get();
    double reference = 0;
    for (auto _ : state) {
        const auto clicked = Clock::now();
        c.form->Button1->Click();
        const auto loaded = Clock::now();
        if (luaL_loadbuffer(L, c.bytes.data(), c.bytes.size(), nullptr) != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        reference += Seconds(Clock::now() - loaded);
        state.SetIterationTime(Seconds(loaded - clicked));
    }
    state.counters["reference_ms"] =
        benchmark::Counter(reference * 1e3, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.script.size()));
}
BENCHMARK(BM_Click_BigScript)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// --- A script printing 1,000,000 short lines, process against process: the real program,
// clicked once by the window driver (tests/window_driver.cpp), against the stock interpreter made
// to write line by line as luapad does (`stdbuf -oL`), each with its standard output on a pipe that
// this process drains. Each is timed to the read that brought the last line: the program from its
// click, the interpreter from its start (its 1 to 2 ms of start-up count against it).

const char* const millionLinesFile = "lua/million_lines.lua";
constexpr long long millionLines = 1000000;

struct Spawned
{
    Clock::time_point started;
    Clock::time_point lastLine;
    std::string errors; // what the process wrote to standard error
};

// Runs `command` with its standard output on a drained pipe and its standard error in a
// file, until end of file; nullopt unless it printed the million lines and exited with 0.
std::optional<Spawned> SpawnMillionLines(std::vector<std::string> command)
{
    command.push_back(BenchFile(millionLinesFile));
    std::vector<char*> argv;
    for (std::string& arg : command)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    char errorsPath[] = "/tmp/luapad-bench-XXXXXX";
    const int errorsFd = mkstemp(errorsPath);
    if (errorsFd < 0)
        return std::nullopt;
    unlink(errorsPath);
    DrainedPipe out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.WriteEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
    Spawned run;
    run.started = Clock::now();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out.CloseWriteEnd();
    const auto last =
        failed == 0 ? out.AwaitLines(millionLines, std::chrono::seconds(60)) : std::nullopt;
    int status = -1;
    const bool ended = failed == 0 && out.AwaitEnd() == millionLines &&
                       waitpid(pid, &status, 0) == pid && status == 0;
    char buffer[4096];
    const ssize_t n = pread(errorsFd, buffer, sizeof buffer, 0);
    close(errorsFd);
    if (!last || !ended)
        return std::nullopt;
    run.lastLine = *last;
    run.errors.assign(buffer, std::size_t(std::max<ssize_t>(n, 0)));
    return run;
}

void BM_Process_MillionLines(benchmark::State& state)
{
    for (auto _ : state) {
        const auto run = SpawnMillionLines({LUAPAD_CLICK_DRIVER, "--click-time"});
        const auto at = run ? run->errors.find("click_ns=") : std::string::npos;
        if (at == std::string::npos) {
            state.SkipWithError("no million lines from click_driver");
            break;
        }
        const Clock::time_point click{
            std::chrono::nanoseconds(std::strtoll(run->errors.c_str() + at + 9, nullptr, 10))};
        state.SetIterationTime(Seconds(run->lastLine - click));
    }
}
BENCHMARK(BM_Process_MillionLines)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Lua51LineBuffered_MillionLines(benchmark::State& state)
{
    for (auto _ : state) {
        const auto run = SpawnMillionLines({"stdbuf", "-oL", "lua5.1"});
        if (!run) {
            state.SkipWithError("no million lines from lua5.1");
            break;
        }
        state.SetIterationTime(Seconds(run->lastLine - run->started));
    }
}
BENCHMARK(BM_Lua51LineBuffered_MillionLines)->Unit(benchmark::kMillisecond)->UseManualTime();

// --- A 1 MB line without spaces (a string literal, so that a click runs it): shown, a key
// pressed at its end, clicked.

std::string LongLineScript()
{
    const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = "s=\"";
    std::uint32_t seed = 1;
    while (text.size() < (std::size_t(1) << 20) - 1) {
        seed = seed * 1103515245u + 12345u;
        text += digits[(seed >> 16) % 64];
    }
    return text + "\"";
}

// Lets the window handle everything it has been sent, painting included.
void Settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// From setting the text into a shown window to its being painted.
void BM_LongLine_Shown(benchmark::State& state)
{
    const std::string script = LongLineScript();
    const QString text = QString::fromUtf8(script.data(), qsizetype(script.size()));
    for (auto _ : state) {
        state.PauseTiming();
        const auto form = MakeForm();
        form->Show();
        Settle();
        state.ResumeTiming();
        form->Memo1->setPlainText(text);
        Settle();
    }
}
BENCHMARK(BM_LongLine_Shown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One key typed at the end of the line, painted.
void BM_LongLine_KeyPress(benchmark::State& state)
{
    const std::string script = LongLineScript();
    const auto form = MakeForm(&script);
    form->Show();
    form->Memo1->moveCursor(QTextCursor::End);
    Settle();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(form->Memo1, &press);
        QApplication::sendEvent(form->Memo1, &release);
        Settle();
    }
}
BENCHMARK(BM_LongLine_KeyPress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Click_LongLine(benchmark::State& state)
{
    const std::string script = LongLineScript();
    const auto form = MakeForm(&script);
    for (auto _ : state)
        form->Button1->Click();
}
BENCHMARK(BM_Click_LongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBuffer_LongLine(benchmark::State& state)
{
    const std::string script = LongLineScript();
    const StatePtr L(CreateLuaState());
    for (auto _ : state)
        if (luaL_loadbuffer(L.get(), script.data(), script.size(), nullptr) != 0 ||
            lua_pcall(L.get(), 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L.get(), -1));
            break;
        }
}
BENCHMARK(BM_LoadBuffer_LongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Peak memory of a click on the 10 MB script, above the resident size just before it:
// reading the memo's text alone, the whole click, and the engine alone on the same bytes.

void ResetPeak() // the peak resident size (PeakKb) starts again from the resident size
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <class Work> long PeakAboveIdleKb(Work work)
{
    ResetPeak();
    const long idle = ResidentKb();
    work();
    return PeakKb() - idle;
}

void BM_PeakMemory_BigScript(benchmark::State& state)
{
    BigCase& c = Big(10);
    long text = 0, click = 0, engine = 0;
    for (auto _ : state) {
        text = PeakAboveIdleKb([&] { benchmark::DoNotOptimize(c.form->Memo1->Text()); });
        click = PeakAboveIdleKb([&] { c.form->Button1->Click(); });
        engine = PeakAboveIdleKb([&] {
            if (luaL_loadbuffer(c.L.get(), c.bytes.data(), c.bytes.size(), nullptr) == 0)
                lua_pcall(c.L.get(), 0, 0, 0);
        });
    }
    state.counters["utf8_kb"] = double(c.bytes.size()) / 1024;
    state.counters["text_peak_kb"] = double(text);
    state.counters["click_peak_kb"] = double(click);
    state.counters["engine_peak_kb"] = double(engine);
}
BENCHMARK(BM_PeakMemory_BigScript)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Memory: 10,000 clicks on a script that makes garbage.

void BM_Click_Garbage(benchmark::State& state)
{
    const std::string script = ReadFile(BenchFile("lua/garbage.lua"));
    if (script.empty()) {
        state.SkipWithError("cannot read lua/garbage.lua");
        return;
    }
    const auto form = MakeForm(&script);
    long clicks = 0;
    long after100 = 0;
    for (auto _ : state) {
        form->Button1->Click();
        if (++clicks == 100)
            after100 = ResidentKb();
    }
    const long after = ResidentKb();
    state.counters["rss_after_100_kb"] = double(after100);
    state.counters["rss_after_all_kb"] = double(after);
    state.counters["growth"] = double(after) / double(after100);
}
BENCHMARK(BM_Click_Garbage)->Iterations(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    SetUpConsole(); // as luapad starts: line-buffered standard output
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bigCases.clear();
    return 0;
}
