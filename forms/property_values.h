// Typed reading of property values from a form resource. Each throws EReadError
// with a short description when the value is of another kind or out of range.
#pragma once

#include "forms/exceptions.h"
#include "forms/form_value.h"

#include <QPalette>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The largest coordinate or size a resource may give.
constexpr int maxCoordinate = 32767;

int IntValue(const FormValue& v, int min, int max);
std::string StringValue(const FormValue& v);
std::string IdentValue(const FormValue& v);
const std::vector<std::string>& SetValue(const FormValue& v);
const std::vector<std::string>& StringListValue(const FormValue& v);
// A system colour name such as clBtnFace, as the palette role that holds it.
QPalette::ColorRole ColorValue(const FormValue& v);

template <class E>
E EnumValue(const FormValue& v, std::initializer_list<std::pair<const char*, E>> names)
{
    const std::string name = IdentValue(v);
    for (const auto& [text, value] : names)
        if (name == text)
            return value;
    throw EReadError("unknown value " + name);
}
