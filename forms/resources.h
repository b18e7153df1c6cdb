// Resources embedded in the executable, found by name: files in Qt's resource system, and
// images compiled in.
#pragma once

#include <QImage>

#include <string>

// The bytes of resource `name`; throws EResNotFound when the program has none by that name.
std::string LoadResource(const std::string& name);

// Made at namespace scope beside an image compiled in, in XPM form (the array of strings an
// .xpm file declares, which QImage reads without its image-format plugins), to register it
// as image resource `name`.
class ImageResource
{
public:
    ImageResource(const std::string& name, const char* const* xpm);
};

// Image resource `name`; a null image when the program has none by that name.
QImage LoadImageResource(const std::string& name);
