// What /proc tells of a process's memory: its resident size and the peak of it, in kB.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The "Vm..." line `field` of /proc/PROCESS/status, in kB; -1 when there is none.
inline long StatusKb(const std::string& field, const std::string& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// The resident size of this process.
inline long ResidentKb()
{
    return StatusKb("VmRSS");
}

// The resident size of process `pid`.
inline long ResidentKb(pid_t pid)
{
    return StatusKb("VmRSS", std::to_string(pid));
}

// The peak resident size of this process since it started, or since "5" was written to
// /proc/self/clear_refs.
inline long PeakKb()
{
    return StatusKb("VmHWM");
}
