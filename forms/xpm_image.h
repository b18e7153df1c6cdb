// Reads an XPM image from its source text, without QImageReader: any use of that makes
// Qt scan the image-format plugins (about a millisecond at start-up), even for a format
// it has built in. QImage reads XPM itself from the image's strings.
#pragma once

#include <QByteArray>
#include <QImage>

// The image, or a null one when `source` is not a whole XPM image.
QImage ReadXpm(const QByteArray& source);
