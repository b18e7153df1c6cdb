// Resources embedded in the executable (Qt's resource system), found by name.
#pragma once

#include <QString>

#include <string>

// The resource's path, ":/NAME".
QString ResourcePath(const std::string& name);

// The bytes of resource `name`; throws EResNotFound when the program has none by that name.
std::string LoadResource(const std::string& name);
