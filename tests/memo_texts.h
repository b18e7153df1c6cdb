// Texts and clipboards that more than one of the memo's suites put in the memo.
#pragma once

#include <QMimeData>
#include <QString>

#include <functional>

inline QString Repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Clipboards that offer a rich format before their text, as editors and browsers do. The
// toolkit's own paste takes Markdown whenever it comes first, even into a plain text edit.
inline const std::function<void(QMimeData&)> richClipboards[] = {
    [](QMimeData& d) {
        d.setData("text/markdown", "| print(\"A\") |\n|---|\n| print(\"B\") |\n");
        d.setText("print(\"A\")\nprint(\"B\")");
    },
    [](QMimeData& d) {
        d.setData("text/markdown", "- one\n- two\n\n1. three\n\n![x](/dev/zero)\n");
        d.setText("-- a list");
    },
    [](QMimeData& d) {
        d.setHtml("<table><tr><td>a</td><td>b</td></tr></table><ul><li>c</li></ul>"
                  "<img src=\"/dev/zero\">");
        d.setText("ab\nc");
    },
    [](QMimeData& d) {
        d.setData("application/x-qrichtext", "<table><tr><td>q</td></tr></table>");
        d.setData("text/rtf", "{\\rtf1 {\\trowd \\cellx1000 r\\cell\\row}}");
        d.setText("qr");
    },
};
