// Whether the memo has the memory to take in a text: the toolkit's layout of a long
// paragraph makes allocations it does not check, so a text that would need more than the
// address-space and data limits leave is refused before the toolkit is handed it, and the
// box stays as it was.
#pragma once

#include <QStringView>

#include <string>

class QTextCursor;

// Why `inserted` cannot replace the selection of `cursor`, in sentences for a message box
// that begin with `refused` ("Not pasted"); empty when it can.
std::string EditRefusal(const QTextCursor& cursor, QStringView inserted,
                        const std::string& refused);
