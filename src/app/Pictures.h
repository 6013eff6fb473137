// The program's pictures, drawn in code: the step buttons, the splash, the About picture and
// the loading animation's frames. Nothing here is read from files.
#pragma once

#include <QIcon>
#include <QPixmap>

class QToolButton;
class QWidget;

enum class TPicture { Back, Next, Send, SaveDefault, PrintRelease, PrintLabels };

QIcon PictureIcon(TPicture picture);
QPixmap SplashPicture();
QPixmap AboutPicture();
QPixmap ApplicationIconPicture();

// A flat picture button: the picture at `size` pixels, its name, and the tip (also its
// accessible name).
QToolButton* PictureButton(TPicture picture, const QString& name, const QString& tip,
                           QWidget* parent, int size = 28);
