#include "forms/memo_room.h"

#include "large_text/edit_cost.h"
#include "memory_budget/memory_budget.h"

#include <QTextCursor>

namespace {

// Edits that cost less are taken without reading the limits (typing into a paragraph of
// thousands of characters, a paste of a few pages): what is kept after each edit covers
// them many times over.
constexpr std::uint64_t smallEdit = 1 * MiB;

std::string InMiB(std::uint64_t bytes)
{
    return std::to_string((bytes + MiB - 1) / MiB) + " MiB";
}

} // namespace

std::string EditRefusal(const QTextCursor& cursor, QStringView inserted, const std::string& refused)
{
    const std::uint64_t cost = EditCost(cursor, inserted);
    if (cost < smallEdit)
        return {};
    const std::optional<MemoryLimits> limits = ReadMemoryLimits();
    const std::string kept = " The text in the box is as it was.";
    if (!limits)
        return refused +
               ": the memory left could not be read (no file descriptor or memory "
               "free), and the text needs about " +
               InMiB(cost) + " to show." + kept;
    const std::uint64_t room = RoomLeft(*limits);
    if (room == MemoryLimits::noLimit || (room > keptAfterEdit && room - keptAfterEdit >= cost))
        return {};
    return refused + ": the text, of " + std::to_string(inserted.size()) +
           " characters, needs about " + InMiB(cost) + " of memory to show, and " +
           InMiB(room > keptAfterEdit ? room - keptAfterEdit : 0) +
           " are left under the memory limit (ulimit); the longer its lines, the more it "
           "needs." +
           kept;
}
