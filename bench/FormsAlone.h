#pragma once

class QMainWindow;

// The utility's main window and About box built from their forms alone, with
// none of the utility's code: what Qt's widgets cost. The About box is a hidden
// child of the window.
void setUpFormsAlone(QMainWindow *window);
