// What an edit of the memo's document costs in memory, told before it is made: the toolkit
// lays a paragraph out in memory in proportion to its length, about fifty bytes for each
// character, in allocations it does not check (a failed one ends the process). So a text
// that would leave a paragraph too long for the memory left is refused before the toolkit
// is asked to take it.
#pragma once

#include <QStringView>

#include <cstdint>

class QTextCursor;

// Bytes at most that taking in `inserted` in place of the selection of `cursor` needs:
// the copies of the text the paste, the document, its undo step and the memo's mirror
// make, and the layout of the longest paragraph the edit leaves, less what the layout of
// the long paragraphs it replaces holds now (freed before the new one is made).
std::uint64_t EditCost(const QTextCursor& cursor, QStringView inserted);

// The figures behind it, measured with Qt 6.4 on amd64 (7.3, 52-54 and 41 bytes), with room
// to spare for other releases and architectures.
struct EditCostPerCharacter
{
    static constexpr std::uint64_t inserted = 12;   // each character taken in
    static constexpr std::uint64_t layoutPeak = 64; // laying out a long paragraph
    static constexpr std::uint64_t layoutHeld = 36; // what its layout then keeps
};
