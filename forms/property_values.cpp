/*
 * Checks a parsed FormValue against the kind a property needs and hands out its content. Each
 * reader goes through ExpectKind first, so it reads just the member that the parser filled for
 * that kind. Errors carry no line; ApplyProperties adds it.
 */
#include "forms/property_values.h"

namespace {

void ExpectKind(const FormValue& v, FormValue::Kind kind, const char* what)
{
    if (v.kind != kind)
        throw EReadError(std::string("expected ") + what);
}

} // namespace

int IntValue(const FormValue& v, int min, int max)
{
    ExpectKind(v, FormValue::Kind::Integer, "an integer");
    // Compared as long long before the cast, so 4294967297 is refused rather than cut down to 1.
    if (v.integer < min || v.integer > max)
        throw EReadError(std::to_string(v.integer) + " is out of range " + std::to_string(min) +
                         ".." + std::to_string(max));
    return static_cast<int>(v.integer);
}

std::string StringValue(const FormValue& v)
{
    ExpectKind(v, FormValue::Kind::String, "a string");
    return v.text;
}

std::string IdentValue(const FormValue& v)
{
    ExpectKind(v, FormValue::Kind::Identifier, "a name");
    return v.text;
}

// The result refers into `v` and must not outlive it.
const std::vector<std::string>& SetValue(const FormValue& v)
{
    ExpectKind(v, FormValue::Kind::Set, "a set in [ ]");
    return v.items;
}

const std::vector<std::string>& StringListValue(const FormValue& v)
{
    ExpectKind(v, FormValue::Kind::StringList, "a string list in ( )");
    return v.items;
}

QPalette::ColorRole ColorValue(const FormValue& v)
{
    return EnumValue<QPalette::ColorRole>(v, {{"clBtnFace", QPalette::Button},
                                              {"clWindow", QPalette::Base},
                                              {"clWindowText", QPalette::WindowText}});
}
