// The window's caption and default script as the form resource (ui/Unit1.form) gives them,
// and the ten lines the script prints.
#pragma once

#include <string>
#include <vector>

// In UTF-8.
inline const char* const mainWindowCaption = "01. 루아 초기화 및 설정";

inline const std::vector<std::string>& DefaultScriptLines()
{
    static const std::vector<std::string> lines = {
        "-- 테스트 코드. ", "",       "for i=0, 9, 1 do",
        "  local s = '';",  "",       "  for j=0, i, 1 do",
        "    s = s .. i;",  "  end;", "",
        "  print(s);",      "end;",   "",
    };
    return lines;
}

// The lines as the memo hands them over: each one followed by CR LF.
inline std::string DefaultScriptText()
{
    std::string text;
    for (const std::string& line : DefaultScriptLines())
        text += line + "\r\n";
    return text;
}

inline const std::string& DefaultScriptOutput()
{
    static const std::string output = "0\n11\n222\n3333\n44444\n555555\n6666666\n77777777\n"
                                      "888888888\n9999999999\n";
    return output;
}
