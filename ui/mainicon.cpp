// The window icon, compiled in: an .xpm file is C source, the array of strings QImage reads,
// so the icon needs neither a file read nor a parse at start-up.
#include "forms/resources.h"

namespace {

#include "ui/mainicon.xpm"

const ImageResource mainIcon("MAINICON", mainicon);

} // namespace
