// The reference for the start-up and idle-memory figures: a bare Qt Widgets program
// with the same window as luapad's main form (a plain-text edit holding the same text
// and a button with the same caption, same sizes), and nothing else: no form layer,
// no resources, no Lua. The texts and places are those the tests expect of luapad's.
#include "tests/default_script.h"
#include "tests/main_window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(mainWindowCaption));
    window.resize(clientSize);

    QPlainTextEdit edit(&window);
    edit.setGeometry(memoGeometry);
    QString script;
    for (const std::string& line : DefaultScriptLines())
        script += QString::fromStdString(line) + '\n';
    edit.setPlainText(script);

    QPushButton button(QString::fromUtf8(runButtonCaption), &window);
    button.setGeometry(buttonGeometry);

    window.show();
    return app.exec();
}
