#pragma once

// The font catalogue: the fonts the program can offer and substitute. It holds the
// substitute fonts of the application's "fonts" folder and every installed font file that
// fontconfig knows. The main window has it built once, in the background once its first
// frame is on screen (opening every installed font takes a while, and several threads doing
// it beside the window's start slowed that start), or at once when something needs it
// earlier; afterwards it is only read, so the page-reading threads may read it without a
// lock once it is built.

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

struct sys_font_list_t
{
    QString path; // absolute file path
    QString familyName; // family name as FreeType reports it
    QString displayName; // family, plus the style name unless it is "Regular"
    quint8 bold = 0;
    quint8 italic = 0;
};

Q_DECLARE_METATYPE(sys_font_list_t)

struct SysFontListBuild;

// The catalogue's entries. A list built in the background (startSystemFontList,
// deferSystemFontList) must not be read before waitUntilBuilt() has returned: the lookups
// below wait themselves; other readers call it first. Its destructor waits for a build that
// has started.
class SysFontList : public QList<sys_font_list_t>
{
public:
    SysFontList() { }
    SysFontList(const SysFontList &other) = default;
    SysFontList &operator=(const SysFontList &other) = default;
    ~SysFontList();

    // Returns once a background build of this list has finished, starting a deferred one
    // first; at once when there is none.
    void waitUntilBuilt() const;
    // Starts a deferred build; does nothing when it has started or there is none.
    void startBuild() const;
    // Whether the list may be read: no background build, or one whose entries are in (true
    // already when its onBuilt function runs). Never waits.
    bool isBuilt() const;

private:
    // Returns once a build that has started has finished; at once for none or one not started.
    void waitForStartedBuild() const;
    friend void deferSystemFontList(SysFontList &list, const QString &appDir,
                                    std::function<void()> onBuilt);
    std::shared_ptr<SysFontListBuild> m_build;
};

// Registers sys_font_list_t and SysFontList with Qt's meta-type system (queued signals).
void registerSysFontListMetaTypes();

// Fills the catalogue: the application fonts under appDir + "/fonts", then the installed
// fonts that fontconfig lists.
void buildSystemFontList(SysFontList &list, const QString &appDir);
// The same on a thread of its own: returns at once; the list is filled when
// list.waitUntilBuilt() returns. The list must stay where it is (no copy or move) until then.
void startSystemFontList(SysFontList &list, const QString &appDir);
// The same, started later: by list.startBuild() or by the first wait for the list. onBuilt,
// when given, is called on the building thread once the entries are in the list (before
// waitUntilBuilt returns anywhere, so a list being destroyed waits for it too).
void deferSystemFontList(SysFontList &list, const QString &appDir,
                         std::function<void()> onBuilt = {});

// Appends the 18 substitute fonts of appDir + "/fonts" when its first file
// ("NimbusMonL-Regu") exists; appends nothing otherwise. The other files are not tested.
void addApplicationFonts(const QString &appDir, SysFontList &list);

// Appends every installed font file fontconfig lists (face 0 of ttf, ttc, dfont and otf
// files), in the order of their paths compared without case.
void addInstalledFonts(FT_Library library, SysFontList &list);

// Walks a folder recursively (entries by name without regard to case, sub-folders in place)
// and appends every ttf, ttc, dfont and otf file that FreeType opens.
void scanFontDirectory(FT_Library library, const QString &directory, SysFontList &list);

// Opens face 0 of one file and appends its entry; false when FreeType cannot open it.
bool addFontFileEntry(FT_Library library, const QString &path, SysFontList &list);

// True for the suffixes the catalogue accepts (compared in lower case).
bool isCatalogueFontSuffix(const QString &suffix);

// The file of the entry chosen for a font name: names are compared in lower case with
// blanks, commas and hyphens removed, and match when either contains the other. The first
// match is the fallback, a match with equal bold and italic flags replaces it, and one whose
// name is also equal ends the search. Empty when nothing matches.
QString findSystemFontFile(const SysFontList &list, const QString &name, bool bold, bool italic);

// The file of the first entry whose display name equals the text exactly; a null text when
// there is none.
QString findSystemFontFileByDisplayName(const SysFontList &list, const QString &displayName);
