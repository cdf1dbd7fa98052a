#include "app/AppStart.h"
#include "app/FirstPageHook.h"
#include "app/MainWindow.h"
#include "app/QtDotNetStyle.h"
#include "core/LargePages.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

#include <clocale>

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setOrganizationDomain(scrivetOrganizationDomain());
    QCoreApplication::setApplicationName(scrivetApplicationName());
    QApplication app(argc, argv);
    // The measuring hook's clock starts here, with the program.
    FirstPageHook *firstPage = FirstPageHook::fromEnvironment(&app);
    // Numbers are formatted and parsed with a point whatever the user's regional settings.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyTerritory));

    const QString appDir = QCoreApplication::applicationDirPath() + "/";
    QApplication::setStyle(new QtDotNetStyle(0));
    const QString file = startFileArgument(QCoreApplication::arguments());

    QSettings settings;
    loadAppTranslator(settings.value("lang").toString(), appDir);

    int result;
    {
        MainWindow window(nullptr, appDir, file);
        if (firstPage)
            firstPage->attach(&window);
        window.show();
        result = QApplication::exec();
    }
    return result;
}
