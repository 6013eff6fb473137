// qcicons <folder> <size>...: writes the program's icon as <folder>/<size>x<size>/apps/quillcast.png
// for each size, the layout of a freedesktop icon theme (hicolor). Drawn by the same code as the
// window icon; run on Qt's offscreen platform.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "app/Pictures.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() < 3) {
    std::fputs("usage: qcicons <folder> <size>...\n", stderr);
    return 2;
  }
  for (const QString& text : arguments.mid(2)) {
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "qcicons: not a size: %s\n", qPrintable(text));
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[1]).arg(size);
    const QString file = folder + QStringLiteral("/quillcast.png");
    if (!QDir().mkpath(folder) || !ApplicationIconPicture(size).save(file, "PNG")) {
      std::fprintf(stderr, "qcicons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
