#include "tmemo.h"

#include "property_values.h"

#include <QTextDocument>

TMemo::TMemo(TComponent* AOwner, QWidget* parent) : QPlainTextEdit(parent), TControl(AOwner)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string TMemo::Text() const
{
    // The raw text keeps every character as typed (no-break spaces included) and marks
    // line ends with the paragraph separator; soft wraps are not in it.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text.toUtf8().toStdString();
}

void TMemo::SetLines(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    setPlainText(text);
}

bool TMemo::SetProperty(const std::string& name, const FormValue& value)
{
    if (name == "Lines.Strings")
        SetLines(StringListValue(value));
    else if (name == "ImeName")
        imeName_ =
            StringValue(value); // Linux has no input method by that name: the default one serves
    else
        return TControl::SetProperty(name, value);
    return true;
}
