// What the test process holds in memory, and a temporary ceiling on it.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#ifdef LUAPAD_SANITIZE
// The sanitizer reserves terabytes of shadow address space and keeps freed blocks in
// quarantine: no address-space limit fits it, and its resident size is no measure of leaks.
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

// Resident and virtual size of this process, in bytes.
inline std::size_t ResidentBytes()
{
    std::size_t size = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

inline std::size_t VirtualBytes()
{
    std::size_t size = 0;
    std::ifstream("/proc/self/statm") >> size;
    return size * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Lowers the soft address-space limit to what the process maps now plus `headroom`, and
// puts the old limit back when it goes. Active() is false where no limit can be set.
class MemoryCap
{
public:
    explicit MemoryCap(std::size_t headroom)
    {
        if (addressSanitizer || getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        rlimit lowered = saved_;
        lowered.rlim_cur = VirtualBytes() + headroom;
        active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~MemoryCap()
    {
        if (active_)
            setrlimit(RLIMIT_AS, &saved_);
    }
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;

    bool Active() const { return active_; }

private:
    rlimit saved_ = {};
    bool active_ = false;
};
