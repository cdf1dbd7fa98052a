#pragma once

class QWidget;

// Fades a window in as it is shown: its opacity from 0 to 1 over 400 ms. Called from the
// show events of the dialogs that appear this way.
void fadeWindowIn(QWidget *window);
