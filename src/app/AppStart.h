#pragma once

#include <QString>
#include <QStringList>

#include <thread>

class QSettings;
class QTranslator;
class QVariant;

// Start-up services of the program: names, the file argument, the user-interface language and
// the desktop integration.

QString scrivetApplicationName();
QString scrivetOrganizationDomain();

// The file to open: the first argument after the executable, or empty.
QString startFileArgument(const QStringList &arguments);

// Whether a path ends with the letters (given in lower case), without regard to case: how the
// program tells PDF ("pdf") from XPS ("xps") files.
bool endsWithLetters(const QString &path, const char *letters);

// Sets a setting only when the settings do not hold that value already (the text read back
// from the file compared as the value's own type): a settings object with nothing set leaves
// its file alone, where writing it replaces the file and syncs it to disk (up to tens of
// milliseconds on a busy disk, at every start with a file and at every exit).
void putSetting(QSettings &settings, const QString &key, const QVariant &value);

// Whether a program started with this environment can reach no session bus: no bus address
// is set, there is no "bus" socket in the runtime folder, and no dbus-launch program in
// any of the folders (libdbus's own, /usr/bin, then the search path) could start one. libdbus would
// otherwise fork the whole program to look for dbus-launch along the path when the menu bar asks
// whether the desktop shows menus, which takes 10-30 ms before the window shows and finds nothing.
bool sessionBusUnreachable(const QByteArray &busAddress, const QString &runtimeDir,
                           const QStringList &launcherFolders);
// Sets the bus address to one that fails at once when no session bus can be reached (see
// above); changes nothing otherwise. Called before the application object is made.
void skipUnreachableSessionBus();

// The one application-wide translator; lives until the process ends.
QTranslator *appTranslator();

// Whether a "lang" setting is a plain locale id ("de", "de_DE", "pt_BR"): only such names
// are looked up, so a setting can never reach a file outside the "lang" folder.
bool isPlainLocaleId(const QString &name);

// Loads the translator with the "lang" setting from appDir + "lang" (Qt's lookup: name.qm,
// then the name cut at its last "_"), falling back to Qt's own translation for the system
// locale; installs it in every case. Returns whether the program's own file was found.
bool loadAppTranslator(const QString &lang, const QString &appDir);

// Loads the toolkit's image-format plug-ins on a thread of its own, from construction until
// destruction (which waits for it). The first image read from a file whose format is not
// named (a theme icon, a style-sheet picture) loads every plug-in and its libraries, tens of
// milliseconds that the first paint of the window would otherwise wait for; started once the
// application object exists, the loading runs while the window is built. The toolkit hands
// the plug-ins to the main thread and guards the loading with a lock: a read on the main
// thread meanwhile waits for it rather than loading them twice.
class ImageFormatsAhead
{
public:
    ImageFormatsAhead();
    ~ImageFormatsAhead();
    ImageFormatsAhead(const ImageFormatsAhead &) = delete;
    ImageFormatsAhead &operator=(const ImageFormatsAhead &) = delete;

private:
    std::thread m_thread;
};

// Reads the font configuration (fontconfig's configuration files and font caches) on a thread
// of its own, from construction until destruction (which waits for it). The toolkit reads it
// on the main thread when the window measures its first text, about 10 ms of parsing; started
// first thing in main, the reading runs while the application object connects to the display.
// The library sets its configuration up once: a reader that comes first uses it, one that
// comes meanwhile reads its own and keeps the one finished first.
class FontConfigAhead
{
public:
    FontConfigAhead();
    ~FontConfigAhead();
    FontConfigAhead(const FontConfigAhead &) = delete;
    FontConfigAhead &operator=(const FontConfigAhead &) = delete;

private:
    std::thread m_thread;
};
