#include "runtime/script_locale.h"

#include <clocale>

void GiveScriptsTheCLocale()
{
    std::setlocale(LC_ALL, "C");
    std::setlocale(LC_CTYPE, "C.UTF-8"); // on failure it stays "C"
}
