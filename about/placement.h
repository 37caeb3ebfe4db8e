#pragma once
// Where the About windows appear.

class QWidget;

// Moves a top-level window so that it sits in the middle of its screen's free area.
void centreOnScreen(QWidget *window);
