#pragma once

// The application object a probe command runs under: widgets for pages painted from shapes,
// a gui application for pages drawn by the raster back end (annotation text in Qt's fonts),
// a core application otherwise. Gui commands draw offscreen unless the caller chose a
// platform. `argc` must outlive the application (Qt keeps a reference to it).

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

inline std::unique_ptr<QCoreApplication> makeProbeApplication(int &argc, char **argv, bool gui,
                                                              bool widgets)
{
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (widgets)
        app = std::make_unique<QApplication>(argc, argv);
    else if (gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setApplicationName("Quorvel Scrivet");
    return app;
}
