// A property value as a form resource writes it.
#pragma once

#include <string>
#include <vector>

struct FormValue
{
    enum class Kind
    {
        Integer,
        String,
        Identifier,
        Set,
        StringList
    };
    Kind kind = Kind::Integer;
    long long integer = 0;
    std::string text;               // String and Identifier
    std::vector<std::string> items; // Set and StringList
};
