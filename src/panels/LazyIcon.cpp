/*
 * Puts off and cheapens the loading of icons, and gives the program an icon theme where none is
 * set. An icon engine wraps a factory function and forwards painting, measuring and name queries
 * to the icon that the factory returns, calling it at the first such request. Copies of the engine
 * hold one shared state, so the factory runs once for all of them. PNG files skip the engine and
 * are decoded directly. The theme set-up changes process-wide search paths and theme names.
 */
#include "panels/LazyIcon.h"

#include <QDir>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <memory>

namespace {

class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(std::function<QIcon()> make, bool present)
        : m_state(std::make_shared<State>())
    {
        m_state->make = std::move(make);
        m_state->present = present;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override
    {
        // A present icon answers without running the factory. Once made, the real icon answers, so
        // a factory that returned a null icon then reads as null.
        if (!m_state->made && m_state->present)
            return false;
        return icon().isNull();
    }
    QString key() const override { return QStringLiteral("scrivet-lazy"); }
    // Copies share the icon once it is made.
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    struct State
    {
        std::function<QIcon()> make;
        QIcon icon;
        bool made = false;
        bool present = false;
    };

    const QIcon &icon()
    {
        if (!m_state->made) {
            // Set before the call, so a factory that asks for this same icon gets the still empty
            // one instead of calling itself without end.
            m_state->made = true;
            m_state->icon = m_state->make();
            // Frees whatever the factory captured.
            m_state->make = nullptr;
        }
        return m_state->icon;
    }

    std::shared_ptr<State> m_state;
};

} // namespace

QIcon lazyIcon(std::function<QIcon()> make, bool present)
{
    return QIcon(new LazyIconEngine(std::move(make), present));
}

QIcon fileIcon(const QString &path)
{
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return QIcon(path);
    // Without detection by content the reader takes the decoder named for the format (a
    // plug-in registered for it, else the built-in one) and asks no other plug-in.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return QIcon();
    return QIcon(QPixmap::fromImage(std::move(image)));
}

void useDesktopIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    QStringList folders {QDir::homePath() + "/.icons"};
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + "/.local/share";
    folders << dataHome + "/icons";
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(':', Qt::SkipEmptyParts))
        folders << dir + "/icons";
    bool added = false;
    for (const QString &folder : std::as_const(folders)) {
        // Folders already listed or absent are skipped, and new ones go to the end, so the
        // existing paths keep their precedence.
        if (!paths.contains(folder) && QDir(folder).exists()) {
            paths << folder;
            added = true;
        }
    }
    if (added)
        QIcon::setThemeSearchPaths(paths);
    // hicolor counts as no theme chosen; another name already set is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
        QIcon::setFallbackThemeName("Adwaita");
}
