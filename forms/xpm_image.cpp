#include "forms/xpm_image.h"

#include <vector>

namespace {

// An XPM image is C source: each quoted string is one line of the image. Its strings
// hold no quotes or backslashes, so none is escaped.
std::vector<QByteArray> QuotedStrings(const QByteArray& source)
{
    std::vector<QByteArray> strings;
    for (qsizetype open = source.indexOf('"'); open >= 0;) {
        const qsizetype close = source.indexOf('"', open + 1);
        if (close < 0)
            return {};
        strings.push_back(source.mid(open + 1, close - open - 1));
        open = source.indexOf('"', close + 1);
    }
    return strings;
}

// Whether `lines` hold all that the header line ("width height colours chars-per-pixel")
// announces: QImage reads as many lines as it says, with no count of its own.
bool Complete(const std::vector<QByteArray>& lines)
{
    if (lines.empty())
        return false;
    const QList<QByteArray> header = lines.front().simplified().split(' ');
    if (header.size() < 4)
        return false;
    bool ok[4] = {};
    const int width = header[0].toInt(&ok[0]), height = header[1].toInt(&ok[1]);
    const int colours = header[2].toInt(&ok[2]), perPixel = header[3].toInt(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || width <= 0 || height <= 0 || colours <= 0 ||
        perPixel <= 0 || lines.size() < std::size_t(1 + colours + height))
        return false;
    for (int row = 0; row < height; ++row)
        if (lines[std::size_t(1 + colours + row)].size() != qsizetype(width) * perPixel)
            return false;
    return true;
}

} // namespace

QImage ReadXpm(const QByteArray& source)
{
    if (!source.startsWith("/* XPM */"))
        return {};
    const std::vector<QByteArray> lines = QuotedStrings(source);
    if (!Complete(lines))
        return {};
    std::vector<const char*> strings;
    strings.reserve(lines.size());
    for (const QByteArray& line : lines)
        strings.push_back(line.constData());
    return QImage(strings.data());
}
