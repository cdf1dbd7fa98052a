#pragma once

#include <QApplication>

namespace benchsupport {

// The offscreen application the window and page benchmarks need, made once.
inline void ensureApp()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "scrivet_bench";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace benchsupport
