// A frame in the highlight colour around a scrolling control (a tree, a list, a text) while it
// has the keyboard focus, where the style draws none or one too faint to see.
#pragma once

class QAbstractScrollArea;

void ShowFocusFrame(QAbstractScrollArea* control);
