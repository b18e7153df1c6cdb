#include "memory_budget/memory_budget.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// Two thirds of what a limit leaves after what the program uses and keeps (malloc takes up
// to half as much again on Lua's many small blocks); 0 when it leaves nothing.
std::uint64_t ShareOf(std::uint64_t limit, std::uint64_t used, std::uint64_t kept)
{
    if (limit == MemoryLimits::noLimit)
        return MemoryLimits::noLimit;
    const std::uint64_t program = used + kept;
    return limit > program ? (limit - program) / 3 * 2 : 0;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string_view::npos)
            return parts;
        at = end + 1;
    }
}

bool HasWord(std::string_view list, std::string_view word)
{
    const std::vector<std::string_view> words = Split(list, ',');
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::optional<std::uint64_t> Number(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Hierarchy
{
    bool v2;               // cgroup2, else the v1 memory controller
    std::string limitFile; // memory.max or memory.limit_in_bytes
};

// The tightest limit in `file` from the cgroup `path` up to the mount point; nullopt when
// one of the files could not be read.
std::optional<std::uint64_t> LimitAlong(const std::string& mountPoint, std::string path,
                                        const std::string& file, const ReadText& read)
{
    std::uint64_t limit = MemoryLimits::noLimit;
    for (;;) {
        const std::optional<std::string> text = read(mountPoint + path + "/" + file);
        if (!text)
            return std::nullopt;
        limit = std::min(limit, Number(*text).value_or(MemoryLimits::noLimit));
        if (path.empty())
            return limit;
        path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    }
}

// Where the process's cgroup lies under a mount whose root is `root`: the path below it,
// without a trailing slash ("" for the mount point itself).
std::string Below(std::string_view root, std::string_view path)
{
    if (root != "/" && path.starts_with(root))
        path.remove_prefix(root.size());
    else if (root != "/")
        path = ""; // another namespace's view: only the mount point is ours to read
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

// A descriptor, closed with its holder.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Errors of open that stay as they are however often it is tried: the file is not there,
// or not the process's to read.
bool NothingToRead(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM;
}

// What /proc/self/statm tells, in pages: the size mapped and the data; `text` empty, as
// where /proc is not mounted, tells nothing. nullopt when it cannot be understood.
struct Statm
{
    std::uint64_t size = 0, data = 0;
};
std::optional<Statm> ParseStatm(const std::string& text)
{
    // size resident shared text lib data dirty; data is what RLIMIT_DATA counts
    Statm pages;
    std::uint64_t resident = 0, shared = 0, code = 0, lib = 0;
    std::istringstream fields(text);
    if (!text.empty() && !(fields >> pages.size >> resident >> shared >> code >> lib >> pages.data))
        return std::nullopt;
    return pages;
}

std::uint64_t SoftLimit(int resource)
{
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MemoryLimits::noLimit;
    return limit.rlim_cur;
}

} // namespace

std::uint64_t ScriptHeapBudget(const MemoryLimits& limits, std::uint64_t held)
{
    const std::uint64_t physical =
        limits.physical == MemoryLimits::noLimit ? limits.physical : limits.physical / 2;
    const auto programs = [held](std::uint64_t used) { return used - std::min(used, held); };
    const std::uint64_t cap =
        std::min({physical, ShareOf(limits.cgroup, 0, cgroupHeadroom),
                  ShareOf(limits.data, programs(limits.dataUsed), laterData),
                  ShareOf(limits.addressSpace, programs(limits.mapped), laterAddressSpace)});
    return std::max(cap, smallestHeapCap);
}

std::uint64_t RoomLeft(const MemoryLimits& limits)
{
    const auto left = [](std::uint64_t limit, std::uint64_t used) {
        return limit == MemoryLimits::noLimit ? limit : limit - std::min(limit, used);
    };
    return std::min(left(limits.addressSpace, limits.mapped), left(limits.data, limits.dataUsed));
}

std::optional<std::string> ReadTextFile(const std::string& path)
{
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return NothingToRead(errno) ? std::optional<std::string>("") : std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(file.Get(), chunk, sizeof chunk);
        if (n == 0)
            return text;
        if (n > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            return std::nullopt;
    }
}

std::optional<std::uint64_t> CgroupMemoryLimit(std::string_view mountinfo, std::string_view cgroups,
                                               const ReadText& read)
{
    std::uint64_t limit = MemoryLimits::noLimit;
    for (std::string_view mount : Split(mountinfo, '\n')) {
        // id parent dev root mount-point options [optional...] - type source super-options
        const std::vector<std::string_view> fields = Split(mount, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || fields.end() - dash < 4)
            continue;
        const std::string_view type = dash[1];
        Hierarchy hierarchy;
        if (type == "cgroup2")
            hierarchy = {true, "memory.max"};
        else if (type == "cgroup" && HasWord(dash[3], "memory"))
            hierarchy = {false, "memory.limit_in_bytes"};
        else
            continue;
        for (std::string_view line : Split(cgroups, '\n')) {
            // hierarchy-id:controllers:path; cgroup v2's is 0::path
            const std::vector<std::string_view> parts = Split(line, ':');
            if (parts.size() != 3)
                continue;
            const bool v2Line = parts[0] == "0" && parts[1].empty();
            if (hierarchy.v2 ? !v2Line : !HasWord(parts[1], "memory"))
                continue;
            const std::optional<std::uint64_t> along = LimitAlong(
                std::string(fields[4]), Below(fields[3], parts[2]), hierarchy.limitFile, read);
            if (!along)
                return std::nullopt;
            limit = std::min(limit, *along);
        }
    }
    return limit;
}

MemoryLimits ReadResourceLimits()
{
    MemoryLimits limits;
    limits.addressSpace = SoftLimit(RLIMIT_AS);
    limits.data = SoftLimit(RLIMIT_DATA);
    return limits;
}

std::optional<MemoryLimits> ReadMemoryLimits(const ReadText& read)
{
    MemoryLimits limits = ReadResourceLimits();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    const std::optional<std::string> mountinfo = read("/proc/self/mountinfo");
    const std::optional<std::string> cgroups = read("/proc/self/cgroup");
    const std::optional<std::string> statmText = read("/proc/self/statm");
    if (!mountinfo || !cgroups || !statmText)
        return std::nullopt;
    const std::optional<std::uint64_t> cgroup = CgroupMemoryLimit(*mountinfo, *cgroups, read);
    const std::optional<Statm> statm = ParseStatm(*statmText);
    if (!cgroup || !statm)
        return std::nullopt;
    limits.cgroup = *cgroup;
    if (pageSize > 0) {
        limits.mapped = statm->size * static_cast<std::uint64_t>(pageSize);
        limits.dataUsed = statm->data * static_cast<std::uint64_t>(pageSize);
    }
    // More mapped than a pointer can address is not the process's own figure (qemu-user
    // gives its own, the guest's whole address space reserved in it): the reach is then no
    // guide either.
    if (limits.mapped <= std::numeric_limits<std::uintptr_t>::max())
        limits.addressSpace = std::min(limits.addressSpace, pointerReach);
    return limits;
}

namespace {

std::string TooLow(std::uint64_t limit, std::uint64_t least, const char* what)
{
    if (limit == MemoryLimits::noLimit || limit >= least)
        return {};
    return "cannot start with " + std::to_string(limit / MiB) + " MiB of " + what +
           " (ulimit), it needs " + std::to_string(least / MiB) + " MiB";
}

} // namespace

std::string StartupMemoryProblem(const MemoryLimits& limits)
{
    std::string problem = TooLow(limits.addressSpace, leastAddressSpace, "address space");
    return problem.empty() ? TooLow(limits.data, leastData, "data") : problem;
}

void KeepMallocArenasToOne(const MemoryLimits& limits)
{
    if (limits.addressSpace != MemoryLimits::noLimit)
        mallopt(M_ARENA_MAX, 1);
}
