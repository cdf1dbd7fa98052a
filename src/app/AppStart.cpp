#include "app/AppStart.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

QString scrivetApplicationName()
{
    return QStringLiteral("Quorvel Scrivet");
}

QString scrivetOrganizationDomain()
{
    return QStringLiteral("larkspire.example");
}

QString startFileArgument(const QStringList &arguments)
{
    // Paths keep their "/" separators: Linux has no other.
    return arguments.size() >= 2 ? arguments.at(1) : QString();
}

bool endsWithLetters(const QString &path, const char *letters)
{
    return path.toLower().endsWith(QLatin1String(letters));
}

QTranslator *appTranslator()
{
    // Created on first use and never destroyed: the options command reloads it later.
    static QTranslator *translator = new QTranslator;
    return translator;
}

bool isPlainLocaleId(const QString &name)
{
    static const QRegularExpression plain("^[A-Za-z]{2,3}(_[A-Za-z]{2,4})?$");
    return plain.match(name).hasMatch();
}

bool loadAppTranslator(const QString &lang, const QString &appDir)
{
    QTranslator *translator = appTranslator();
    bool found = false;
    if (isPlainLocaleId(lang))
        found = translator->load(lang, appDir + "lang");
    if (!found) {
        (void)translator->load("qt_" + QLocale::system().name(),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    QCoreApplication::installTranslator(translator);
    return found;
}

ImageFormatsAhead::ImageFormatsAhead()
    : m_thread([] {
        // Asking for the format of data without a name walks every plug-in: each one is
        // loaded to look at the content.
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        (void)reader.format();
    })
{
}

ImageFormatsAhead::~ImageFormatsAhead()
{
    m_thread.join();
}

FontConfigAhead::FontConfigAhead()
    : m_thread([] { FcInit(); })
{
}

FontConfigAhead::~FontConfigAhead()
{
    m_thread.join();
}

bool sessionBusUnreachable(const QByteArray &busAddress, const QString &runtimeDir,
                           const QStringList &launcherFolders)
{
    if (!busAddress.isEmpty())
        return false;
    if (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + "/bus"))
        return false;
    // (An empty list would make the look-up search the path instead.)
    return launcherFolders.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-launch"), launcherFolders).isEmpty();
}

void skipUnreachableSessionBus()
{
    // libdbus runs dbus-launch from its own folder first, then along the search path.
    QStringList folders {QStringLiteral("/usr/bin")};
    folders += qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
    if (sessionBusUnreachable(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                              qEnvironmentVariable("XDG_RUNTIME_DIR"), folders))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void putSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    if (settings.contains(key)) {
        QVariant stored = settings.value(key);
        if ((stored.metaType() == value.metaType() || stored.convert(value.metaType()))
            && stored == value)
            return;
    }
    settings.setValue(key, value);
}
