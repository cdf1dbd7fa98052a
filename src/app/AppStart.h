#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// Start-up services of the program: names, the file argument, the user-interface language and
// the desktop integration.

QString scrivetApplicationName();
QString scrivetOrganizationDomain();

// The file to open: the first argument after the executable, or empty.
QString startFileArgument(const QStringList &arguments);

// Whether a path ends with the letters (given in lower case), without regard to case: how the
// program tells PDF ("pdf") from XPS ("xps") files.
bool endsWithLetters(const QString &path, const char *letters);

// The one application-wide translator; lives until the process ends.
QTranslator *appTranslator();

// Whether a "lang" setting is a plain locale id ("de", "de_DE", "pt_BR"): only such names
// are looked up, so a setting can never reach a file outside the "lang" folder.
bool isPlainLocaleId(const QString &name);

// Loads the translator with the "lang" setting from appDir + "lang" (Qt's lookup: name.qm,
// then the name cut at its last "_"), falling back to Qt's own translation for the system
// locale; installs it in every case. Returns whether the program's own file was found.
bool loadAppTranslator(const QString &lang, const QString &appDir);
