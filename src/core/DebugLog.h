#pragma once

#include <QString>

// The engine's one logging function: writes the message unchanged, as one line, to Qt's
// debug output. Nothing in the text is interpreted, so callers compose the variable parts
// (a file name, a filter name) into the text first. Never pass passwords or keys.
void debugLog(const QString &message);
