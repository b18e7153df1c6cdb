// The plain text a paste or a drop offers, each of its targets read as what it is. On X11
// the toolkit reads UTF8_STRING, STRING and TEXT alike as "text/plain", the last two as
// Latin-1 although TEXT is whatever encoding its owner replies in (often UTF-8, or
// COMPOUND_TEXT); it never reads COMPOUND_TEXT, and of the targets that name a charset
// it reads only "text/plain;charset=utf-8" spelt so, and never when offered alone.
#pragma once

#include <QString>

#include <optional>

class QMimeData;

// The text `source` offers, from its best target: a "text/plain" with a UTF-8 charset
// (in any spelling), then the toolkit's own "text/plain", then COMPOUND_TEXT, then a
// "text/plain" with another charset the toolkit can decode. nullopt when it offers no
// text that can be read.
std::optional<QString> ClipboardText(const QMimeData& source);

// COMPOUND_TEXT decoded: ASCII and Latin-1, and UTF-8 between ESC % G and ESC % @; nullopt
// for any other character set or escape.
std::optional<QString> FromCompoundText(const QByteArray& bytes);
