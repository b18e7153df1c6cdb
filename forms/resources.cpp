/*
 * Finds embedded data by name: files under the root of Qt's resource system, and XPM images that
 * ImageResource objects enter in a map. A missing file throws, while a missing image gives a null
 * QImage.
 */
#include "forms/resources.h"

#include "forms/exceptions.h"

#include <QFile>

#include <map>

namespace {

// Filled while the program's statics are made, in no set order: made on first use.
std::map<std::string, const char* const*>& ImageResources()
{
    static std::map<std::string, const char* const*> images;
    return images;
}

} // namespace

std::string LoadResource(const std::string& name)
{
    QFile file(QStringLiteral(":/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + name + " not found");
    return file.readAll().toStdString();
}

ImageResource::ImageResource(const std::string& name, const char* const* xpm)
{
    // Keeps the pointer, not the pixels; a repeated name replaces the earlier image.
    ImageResources()[name] = xpm;
}

QImage LoadImageResource(const std::string& name)
{
    const auto found = ImageResources().find(name);
    return found != ImageResources().end() ? QImage(found->second) : QImage();
}
