// Owns the clipboard with the formats it is given, in the order given, as an editor or a
// browser that offers rich text before plain text does, until it is ended.
//
//   clipboard_owner FORMAT FILE [FORMAT FILE]...
//
// Each FORMAT is a MIME type, offered with the bytes of FILE. Prints "owned" once the
// clipboard is its own.
#include "tests/read_file.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: clipboard_owner FORMAT FILE [FORMAT FILE]...\n");
        return 2;
    }
    auto* data = new QMimeData;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string bytes = ReadFile(argv[i + 1]);
        data->setData(QString::fromLocal8Bit(argv[i]), QByteArray::fromStdString(bytes));
    }
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard owns it
    std::printf("owned\n");
    std::fflush(stdout);
    return app.exec();
}
