#pragma once

// The GUI tests of the model library share one application object, made on first use and
// deleted when the tests end (GuiTestApp.cpp), so that the font database it opened is
// released before the leak check.

void ensureGuiApp();
