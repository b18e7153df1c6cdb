/*
 * Points fd 1 at a temporary file and puts the saved descriptor back at destruction; stdout is
 * flushed before every switch, read and truncation, so buffered text lands on the right side of
 * it.
 */
#include "tests/stdout_capture.h"

#include <stdexcept>
#include <unistd.h>

StdoutCapture::StdoutCapture() : file_(std::tmpfile()), savedFd_(-1)
{
    if (file_ == nullptr)
        throw std::runtime_error("tmpfile failed");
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
