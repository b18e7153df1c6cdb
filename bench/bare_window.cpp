// The reference for the start-up and idle-memory figures: a bare Qt Widgets program
// with the same window as luapad's main form (a plain-text edit holding the same text
// and a button with the same caption, same sizes), and nothing else: no form layer,
// no resources, no Lua.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("01. 루아 초기화 및 설정"));
    window.resize(379, 316);

    QPlainTextEdit edit(&window);
    edit.setGeometry(8, 8, 265, 265);
    edit.setPlainText(QStringLiteral("-- 테스트 코드. \n\nfor i=0, 9, 1 do\n  local s = '';\n\n"
                                     "  for j=0, i, 1 do\n    s = s .. i;\n  end;\n\n"
                                     "  print(s);\nend;\n\n"));

    QPushButton button(QStringLiteral("실행!!!"), &window);
    button.setGeometry(288, 8, 81, 25);

    window.show();
    return app.exec();
}
