// The window's default script as the form resource lists it, and the ten lines it prints.
#pragma once

#include <string>
#include <vector>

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
