#pragma once

#include <QString>

// The folder that holds the test program's settings (XDG_CONFIG_HOME).
QString testConfigFolder();
