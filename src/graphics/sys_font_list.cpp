#include "graphics/sys_font_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The state of one background build, shared by the list and the building thread.
struct SysFontListBuild
{
    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    // Set under the lock with the entries, before onBuilt runs: a reader that onBuilt wakes
    // must find the list readable. Read without the lock by isBuilt.
    std::atomic<bool> listed {false};
    // Set under the lock once the thread is through with the target (onBuilt included).
    std::atomic<bool> done {false};
    QString appDir;
    SysFontList *target = nullptr;
    std::function<void()> onBuilt;
};

namespace {

struct ApplicationFont
{
    const char *file;
    const char *name;
    bool bold;
    bool italic;
};

// The substitute fonts beside the executable. The first row is the marker: without it no
// row is listed.
constexpr ApplicationFont kApplicationFonts[] = {
    {"/NimbusMonL-Regu", "Courier", false, false},
    {"/NimbusMonL-Bold", "Courier Bold", true, false},
    {"/NimbusMonL-ReguObli", "Courier Italic", false, true},
    {"/NimbusMonL-BoldObli", "Courier Bold Italic", true, true},
    {"/NimbusSanL-Regu", "Helvetica", false, false},
    {"/NimbusSanL-Bold", "Helvetica Bold", true, false},
    {"/NimbusSanL-ReguItal", "Helvetica Italic", false, true},
    {"/NimbusSanL-BoldItal", "Helvetica Bold Italic", true, true},
    {"/NimbusRomNo9L-Regu", "Times", false, false},
    {"/NimbusRomNo9L-Medi", "Times Bold", true, false},
    {"/NimbusRomNo9L-ReguItal", "Times Italic", false, true},
    {"/NimbusRomNo9L-MediItal", "Times Bold Italic", true, true},
    {"/StandardSymL", "Symbol", false, false},
    {"/Dingbats", "ZapfDingbats", false, false},
    {"/droid/DroidSans.ttf", "DroidSans", false, false},
    {"/droid/DroidSans-Bold.ttf", "DroidSans Bold", true, false},
    {"/droid/DroidSansFallback.ttf", "DroidSans Fallback", false, false},
    {"/droid/DroidSansMono.ttf", "DroidSans Mono", false, false},
};

QString normalisedFontName(const QString &name)
{
    QString key = name.toLower();
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char(','));
    key.remove(QLatin1Char('-'));
    return key;
}

} // namespace

void registerSysFontListMetaTypes()
{
    qRegisterMetaType<sys_font_list_t>("sys_font_list_t");
    qRegisterMetaType<SysFontList>("SysFontList");
}

bool isCatalogueFontSuffix(const QString &suffix)
{
    const QString s = suffix.toLower();
    return s == QLatin1String("ttf") || s == QLatin1String("ttc") || s == QLatin1String("dfont")
        || s == QLatin1String("otf");
}

void addApplicationFonts(const QString &appDir, SysFontList &list)
{
    const QString dir = appDir + QLatin1String("/fonts");
    if (!QFile::exists(dir + QLatin1String(kApplicationFonts[0].file)))
        return;
    for (const ApplicationFont &font : kApplicationFonts) {
        sys_font_list_t entry;
        entry.path = dir + QLatin1String(font.file);
        entry.familyName = QLatin1String(font.name);
        entry.displayName = entry.familyName;
        entry.bold = font.bold ? 1 : 0;
        entry.italic = font.italic ? 1 : 0;
        list.append(entry);
    }
}

bool addFontFileEntry(FT_Library library, const QString &path, SysFontList &list)
{
    if (!library)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, QFile::encodeName(path).constData(), 0, &face) != 0 || !face)
        return false;
    sys_font_list_t entry;
    entry.path = QFileInfo(path).absoluteFilePath();
    entry.familyName = QString::fromUtf8(face->family_name ? face->family_name : "");
    const QString style = QString::fromUtf8(face->style_name ? face->style_name : "");
    entry.displayName = entry.familyName;
    if (style != QLatin1String("Regular"))
        entry.displayName += QLatin1Char(' ') + style;
    entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 1 : 0;
    entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    FT_Done_Face(face);
    list.append(entry);
    return true;
}

void scanFontDirectory(FT_Library library, const QString &directory, SysFontList &list)
{
    // Guard against folder links that lead back up the tree.
    QSet<QString> visited;
    const auto scan = [&](const auto &self, const QString &path, int depth) -> void {
        if (depth > 32)
            return;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || visited.contains(canonical))
            return;
        visited.insert(canonical);
        const QDir dir(path);
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                            | QDir::Hidden | QDir::System,
                                                        QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &info : entries) {
            if (info.isDir())
                self(self, info.absoluteFilePath(), depth + 1);
            else if (isCatalogueFontSuffix(info.suffix()))
                addFontFileEntry(library, info.absoluteFilePath(), list);
        }
    };
    scan(scan, directory, 0);
}

void addInstalledFonts(FT_Library library, SysFontList &list)
{
    // A configuration of our own, released at the end: the catalogue is built once and
    // the shared default configuration stays untouched for Qt's own use.
    FcConfig *config = FcInitLoadConfigAndFonts();
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet *set
        = (config && pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    QStringList files;
    if (set) {
        QSet<QString> seen;
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8 *file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch
                && index != 0)
                continue;
            const QString path = QFile::decodeName(reinterpret_cast<const char *>(file));
            if (!isCatalogueFontSuffix(QFileInfo(path).suffix()) || seen.contains(path))
                continue;
            seen.insert(path);
            files.append(path);
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    if (config)
        FcConfigDestroy(config);

    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    // Opening every face is most of the start-up time of the catalogue: the files are read
    // by a few threads at once, each with a FreeType library of its own (one library is not
    // safe to share), and the entries are appended in the sorted order all the same.
    const int count = int(files.size());
    const int threads
        = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, count / 8 + 1));
    std::vector<SysFontList> found(count);
    const auto openRange = [&](FT_Library lib, int first) {
        for (int i = first; i < count; i += threads)
            addFontFileEntry(lib, files.at(i), found[i]);
    };
    std::vector<std::thread> workers;
    std::vector<char> served(threads, 0);
    for (int t = 1; t < threads; ++t) {
        workers.emplace_back([&openRange, &served, t] {
            FT_Library own = nullptr;
            if (FT_Init_FreeType(&own) != 0)
                return;
            openRange(own, t);
            FT_Done_FreeType(own);
            served[t] = 1;
        });
    }
    openRange(library, 0);
    for (std::thread &worker : workers)
        worker.join();
    // A thread without a library of its own leaves its files to this one.
    for (int t = 1; t < threads; ++t) {
        if (!served[t])
            openRange(library, t);
    }
    for (const SysFontList &entry : found)
        list.append(entry);
}

void buildSystemFontList(SysFontList &list, const QString &appDir)
{
    addApplicationFonts(appDir, list);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return;
    addInstalledFonts(library, list);
    FT_Done_FreeType(library);
}

SysFontList::~SysFontList()
{
    // The building thread writes into this list: it must be done before the list goes.
    waitForStartedBuild();
}

void SysFontList::waitForStartedBuild() const
{
    if (!m_build)
        return;
    std::unique_lock<std::mutex> lock(m_build->mutex);
    m_build->finished.wait(lock, [this] { return !m_build->started || m_build->done.load(); });
}

namespace {

// Starts the building thread; the caller holds the build's lock and has seen it not started.
void launchBuild(const std::shared_ptr<SysFontListBuild> &build)
{
    build->started = true;
    // The thread fills a list of its own and stores it in the target under the build's
    // lock; readers wait for the end (waitUntilBuilt) or see it (isBuilt) before they read.
    std::thread([build] {
        SysFontList found;
        buildSystemFontList(found, build->appDir);
        {
            std::lock_guard<std::mutex> lock(build->mutex);
            static_cast<QList<sys_font_list_t> &>(*build->target) = std::move(found);
            build->listed.store(true, std::memory_order_release);
        }
        if (build->onBuilt)
            build->onBuilt();
        std::lock_guard<std::mutex> lock(build->mutex);
        build->done.store(true, std::memory_order_release);
        build->finished.notify_all();
    }).detach();
}

} // namespace

void SysFontList::startBuild() const
{
    if (!m_build)
        return;
    std::lock_guard<std::mutex> lock(m_build->mutex);
    if (!m_build->started)
        launchBuild(m_build);
}

bool SysFontList::isBuilt() const
{
    if (!m_build)
        return true;
    return m_build->listed.load(std::memory_order_acquire);
}

void SysFontList::waitUntilBuilt() const
{
    // Once started, a build stays started: the wait below is for its end.
    startBuild();
    waitForStartedBuild();
}

void deferSystemFontList(SysFontList &list, const QString &appDir, std::function<void()> onBuilt)
{
    // A build still running writes into the list; one never started is simply replaced.
    list.waitForStartedBuild();
    auto build = std::make_shared<SysFontListBuild>();
    build->appDir = appDir;
    build->target = &list;
    build->onBuilt = std::move(onBuilt);
    list.m_build = build;
}

void startSystemFontList(SysFontList &list, const QString &appDir)
{
    deferSystemFontList(list, appDir);
    list.startBuild();
}

QString findSystemFontFile(const SysFontList &list, const QString &name, bool bold, bool italic)
{
    list.waitUntilBuilt();
    const QString key = normalisedFontName(name);
    QString answer;
    bool found = false;
    for (const sys_font_list_t &entry : list) {
        const QString family = normalisedFontName(entry.familyName);
        if (!key.contains(family) && !family.contains(key))
            continue;
        if (!found) {
            answer = entry.path;
            found = true;
        }
        if (bool(entry.bold) == bold && bool(entry.italic) == italic) {
            answer = entry.path;
            if (family == key)
                break;
        }
    }
    return answer;
}

QString findSystemFontFileByDisplayName(const SysFontList &list, const QString &displayName)
{
    list.waitUntilBuilt();
    for (const sys_font_list_t &entry : list) {
        if (entry.displayName == displayName)
            return entry.path;
    }
    return QString();
}
