#include "tests/stdout_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

// GoogleTest's result printer, each test part's result written to `log` (a copy of fd 1 as
// it was before any capture) and every other event passed on as it comes.
class ResultsToTheLog : public testing::TestEventListener
{
public:
    ResultsToTheLog(testing::TestEventListener* printer, int log) : printer_(printer), log_(log) {}

    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        std::fflush(stdout); // what the test wrote so far is the capture's
        const int captured = dup(STDOUT_FILENO);
        dup2(log_, STDOUT_FILENO);
        printer_->OnTestPartResult(result);
        std::fflush(stdout);
        dup2(captured, STDOUT_FILENO);
        close(captured);
    }

    using Test = testing::UnitTest;
    void OnTestProgramStart(const Test& t) override { printer_->OnTestProgramStart(t); }
    void OnTestIterationStart(const Test& t, int i) override
    {
        printer_->OnTestIterationStart(t, i);
    }
    void OnEnvironmentsSetUpStart(const Test& t) override { printer_->OnEnvironmentsSetUpStart(t); }
    void OnEnvironmentsSetUpEnd(const Test& t) override { printer_->OnEnvironmentsSetUpEnd(t); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
    void OnTestCaseStart(const testing::TestCase& s) override { printer_->OnTestCaseStart(s); }
    void OnTestStart(const testing::TestInfo& i) override { printer_->OnTestStart(i); }
    void OnTestDisabled(const testing::TestInfo& i) override { printer_->OnTestDisabled(i); }
    void OnTestEnd(const testing::TestInfo& i) override { printer_->OnTestEnd(i); }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
    void OnTestCaseEnd(const testing::TestCase& s) override { printer_->OnTestCaseEnd(s); }
    void OnEnvironmentsTearDownStart(const Test& t) override
    {
        printer_->OnEnvironmentsTearDownStart(t);
    }
    void OnEnvironmentsTearDownEnd(const Test& t) override
    {
        printer_->OnEnvironmentsTearDownEnd(t);
    }
    void OnTestIterationEnd(const Test& t, int i) override { printer_->OnTestIterationEnd(t, i); }
    void OnTestProgramEnd(const Test& t) override { printer_->OnTestProgramEnd(t); }

private:
    std::unique_ptr<testing::TestEventListener> printer_;
    int log_;
};

// Puts ResultsToTheLog in place of GoogleTest's printer, while fd 1 is still the log.
// Nothing is changed when there is no printer (a main that took it out, or a program that
// runs no tests).
bool SendResultsToTheLog()
{
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* printer = listeners.default_result_printer();
    if (printer == nullptr)
        return false;
    const int log = dup(STDOUT_FILENO);
    if (log < 0)
        return false;
    listeners.Release(printer);
    listeners.Append(new ResultsToTheLog(printer, log));
    return true;
}

} // namespace

StdoutCapture::StdoutCapture() : file_(std::tmpfile()), savedFd_(-1)
{
    if (file_ == nullptr)
        throw std::runtime_error("tmpfile failed");
    [[maybe_unused]] static const bool resultsToTheLog = SendResultsToTheLog();
    std::fflush(stdout);
    savedFd_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
}
StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    std::fclose(file_);
}

std::string StdoutCapture::Text()
{
    std::fflush(stdout);
    std::string text;
    char chunk[4096];
    std::rewind(file_);
    // Reading to the end also leaves the offset shared with fd 1 there, so later output is
    // appended.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
        text.append(chunk, n);
    return text;
}

void StdoutCapture::Clear()
{
    std::fflush(stdout);
    if (ftruncate(fileno(file_), 0) != 0)
        throw std::runtime_error("ftruncate failed");
    std::rewind(file_); // fd 1 shares the file's offset
}
