// The main window's texts as the form resource (ui/Unit1.form) should give them, and the ten
// lines its default script prints. Written out here, not read from the resource, so that a
// wrong edit of the resource fails the tests that compare the window with these; the
// end-to-end tests get them through window_fact.
#pragma once

#include <string>
#include <vector>

// In UTF-8.
inline const char* const mainWindowCaption = "01. 루아 초기화 및 설정";
inline const char* const runButtonCaption = "실행!!!";
// What a screen reader says of the script box.
inline const char* const memoAccessibleName = "루아 스크립트";
inline const char* const memoAccessibleDescription =
    "실행!!! 단추를 누르면 이 루아 코드 전체가 실행됩니다";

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
