#pragma once
// Keeps a window on the screen it opens on: no larger than the screen's available area (the
// desktop's panels left out) and moved inside it, frame included, so that a saved frame
// from a larger screen or a window manager's placement never leaves an edge off screen.
// Main thread.
class QWidget;

void fitOnScreen(QWidget *window);
