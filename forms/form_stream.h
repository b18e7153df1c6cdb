// Reader for form resources: a plain-text table of one form and its components.
//
//   # comment
//   [Form1 : TForm1]               the first section is the form itself
//   Caption = "A title"            strings in double quotes, with \" \\ \t \r \n escapes
//   ClientWidth = 379              integers
//   Position = poScreenCenter      identifiers (enumerations, booleans, handlers)
//   Font.Style = []                sets of identifiers
//
//   [Memo1 : TMemo]                every later section is a component on the form
//   Lines.Strings = (              string lists: one string a line, up to a line ")"
//     "first line"
//   )
//
// Properties keep the order they are written in; so do components.
#pragma once

#include "forms/form_value.h"

#include <string>
#include <vector>

struct FormProperty
{
    std::string name;
    FormValue value;
    int line = 0;
};

struct FormObject
{
    std::string name;
    std::string className;
    int line = 0;
    std::vector<FormProperty> properties;
};

struct FormStream
{
    FormObject form;
    std::vector<FormObject> components;
};

// Parses a whole resource; throws EReadError naming `resourceName`, the line and the fault.
FormStream ReadFormStream(const std::string& text, const std::string& resourceName);
