// In-process figures for a click on the main window's button, each next to its reference
// measured in the same run. The window is the real TForm1 on Qt's offscreen platform; a
// click is Button1->Click(), the path a mouse click takes once Qt has delivered it.
//
// Standard output is set up as luapad sets it up (line-buffered), then pointed at a pipe
// whose other end a thread drains, as a terminal or a `| tee` would.
#include "runtime/console.h"
#include "script_engine/lua_engine.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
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

struct StateCloser
{
    void operator()(lua_State* L) const { lua_close(L); }
};
using StatePtr = std::unique_ptr<lua_State, StateCloser>;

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

void BM_Click_DefaultScript(benchmark::State& state)
{
    const auto form = MakeForm();
    StdoutOnPipe out;
    for (auto _ : state) {
        const long long target = out.Pipe().Lines() + defaultScriptLines;
        const auto start = Clock::now();
        form->Button1->Click();
        const auto arrived = out.Pipe().AwaitLines(target);
        if (!arrived) {
            state.SkipWithError("the ten lines did not arrive");
            break;
        }
        state.SetIterationTime(Seconds(*arrived - start));
    }
}
BENCHMARK(BM_Click_DefaultScript)->UseManualTime();

void BM_Engine_DefaultScript(benchmark::State& state)
{
    const std::string text = MakeForm()->Memo1->Text();
    const StatePtr L(CreateLuaState());
    StdoutOnPipe out;
    for (auto _ : state) {
        const long long target = out.Pipe().Lines() + defaultScriptLines;
        const auto start = Clock::now();
        ExecuteLuaString(L.get(), text);
        const auto arrived = out.Pipe().AwaitLines(target);
        if (!arrived) {
            state.SkipWithError("the ten lines did not arrive");
            break;
        }
        state.SetIterationTime(Seconds(*arrived - start));
    }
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

void BM_Click_BigScript(benchmark::State& state)
{
    BigCase& c = Big(int(state.range(0)));
    for (auto _ : state)
        c.form->Button1->Click();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.script.size()));
}
BENCHMARK(BM_Click_BigScript)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadBuffer_BigScript(benchmark::State& state)
{
    const BigCase& c = Big(int(state.range(0)));
    lua_State* L = c.L.get();
    for (auto _ : state) {
        if (luaL_loadbuffer(L, c.bytes.data(), c.bytes.size(), nullptr) != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.script.size()));
}
BENCHMARK(BM_LoadBuffer_BigScript)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- A script printing 1,000,000 short lines, against the stock interpreter on a pipe.

const char* const millionLinesFile = "lua/million_lines.lua";

void BM_Click_MillionLines(benchmark::State& state)
{
    const std::string script = ReadFile(BenchFile(millionLinesFile));
    const auto form = MakeForm(&script);
    StdoutOnPipe out;
    for (auto _ : state) {
        const long long target = out.Pipe().Lines() + 1000000;
        form->Button1->Click();
        if (!out.Pipe().AwaitLines(target)) {
            state.SkipWithError("the lines did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_Click_MillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs `command` with the million-lines script as its last argument and its standard
// output on a drained pipe, until end of file. The command is started for every run, so
// its few milliseconds of start-up count against it.
void SpawnMillionLines(benchmark::State& state, std::vector<std::string> command)
{
    command.push_back(BenchFile(millionLinesFile));
    std::vector<char*> argv;
    for (std::string& arg : command)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        DrainedPipe out;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out.WriteEnd(), STDOUT_FILENO);
        pid_t pid = 0;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        out.CloseWriteEnd();
        int status = 0;
        if (failed != 0 || out.AwaitEnd() != 1000000 || waitpid(pid, &status, 0) != pid ||
            status != 0) {
            state.SkipWithError(("no million lines from " + command[0]).c_str());
            break;
        }
    }
}

// The reference: the stock interpreter, whose standard output on a pipe is fully buffered.
void BM_Lua51_MillionLines(benchmark::State& state)
{
    SpawnMillionLines(state, {"lua5.1"});
}
BENCHMARK(BM_Lua51_MillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison only, the two halves of the gap: the engine alone with standard output
// left fully buffered, and the stock interpreter made to write line by line.
void BM_EngineBuffered_MillionLines(benchmark::State& state)
{
    SpawnMillionLines(state, {LUAPAD_RUN_ENGINE});
}
BENCHMARK(BM_EngineBuffered_MillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lua51LineBuffered_MillionLines(benchmark::State& state)
{
    SpawnMillionLines(state, {"stdbuf", "-oL", "lua5.1"});
}
BENCHMARK(BM_Lua51LineBuffered_MillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Memory: 10,000 clicks on a script that makes garbage.

void BM_Click_Garbage(benchmark::State& state)
{
    const std::string script = ReadFile(BenchFile("lua/garbage.lua"));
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
