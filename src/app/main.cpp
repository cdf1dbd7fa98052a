#include "app/AppStart.h"
#include "app/FileAssociations.h"
#include "app/FirstPageHook.h"
#include "app/MainWindow.h"
#include "app/QtDotNetStyle.h"
#include "core/LargePages.h"
#include "core/ProcessExit.h"
#include "interpreter/QPDFParser.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QSettings>

#include <clocale>

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    // The environment is set before any thread starts: setting a variable may move the
    // environment while another thread reads it (fontconfig's thread below does).
    // The X11 back end paints windows into shared memory by default: a fresh segment of small
    // pages for every new window size, which the program and the X server then both fault in
    // page by page. For a window the size of a screen that cost more than copying the painted
    // area over the connection (measured: 30-60 ms more before the first page was on screen).
    // Whoever sets the variable keeps the choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    skipUnreachableSessionBus();
    const FontConfigAhead fontConfig;

    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setOrganizationDomain(scrivetOrganizationDomain());
    QCoreApplication::setApplicationName(scrivetApplicationName());
    QApplication app(argc, argv);
    const ImageFormatsAhead imageFormats;
    // The measuring hook's clock starts here, with the program.
    FirstPageHook *firstPage = FirstPageHook::fromEnvironment(&app);
    // Numbers are formatted and parsed with a point whatever the user's regional settings.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyTerritory));
    // A PDF file named on the command line is read while the window is built. (Started any
    // earlier, the reading slowed the toolkit's own start more than it gained.)
    const QString file = startFileArgument(QCoreApplication::arguments());
    if (endsWithLetters(file, "pdf"))
        QPDFParser::readAhead(file);

    const QString appDir = QCoreApplication::applicationDirPath() + "/";
    QApplication::setStyle(new QtDotNetStyle(0));

    // The desktop offers the program for PDF and XPS files from the path it runs from now.
    registerFileAssociations(QCoreApplication::applicationFilePath());

    QSettings settings;
    loadAppTranslator(settings.value("lang").toString(), appDir);

    int result;
    {
        MainWindow window(nullptr, appDir, file);
        if (firstPage)
            firstPage->attach(&window);
        window.show();
        result = QApplication::exec();
        // The threads stop and the settings are saved; nothing else needs the teardown, unless
        // the program holds the clipboard: the toolkit's teardown hands its contents to the
        // desktop's clipboard keeper, so that what was copied can still be pasted.
        window.endSession();
        if (!QGuiApplication::clipboard()->ownsClipboard())
            exitWithoutTeardown(result);
    }
    return result;
}
