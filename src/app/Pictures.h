// The program's pictures, drawn in code: the step buttons, the splash, the About picture and
// the loading animation's frames. Nothing here is read from files.
#pragma once

#include <QIcon>
#include <QPixmap>

enum class TPicture { Back, Next, Send, SaveDefault, PrintRelease, PrintLabels };

QIcon PictureIcon(TPicture picture);
QPixmap SplashPicture();
QPixmap AboutPicture();
// The program's icon, `size` pixels square (the window icon, and the icon files an installation
// lays in the desktop's icon theme).
QPixmap ApplicationIconPicture(int size = 64);
