// The floor of the first-page measurement: a bare Qt Widgets window (a menu bar with one menu,
// a label, a status bar) shown over the screen's available area as the program's window is
// under SCRIVET_FIRST_PAGE, one pixel read back from the screen once the window's first frame
// has been painted (the round trip returns when the display server has drawn it), then the
// program ends. No document, no page: what any Qt Widgets window costs before it could show one.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace {

class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QMainWindow *window)
        : m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // The window paints itself while the event is delivered; read back after it.
            QTimer::singleShot(0, m_window, [this] {
                const QPoint corner = m_window->mapToGlobal(m_window->rect().bottomRight());
                m_window->screen()->grabWindow(0, corner.x() - 1, corner.y() - 1, 1, 1);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QMainWindow *m_window;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.setCentralWidget(new QLabel(QStringLiteral("No document")));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.setGeometry(window.screen()->availableGeometry());
    window.winId();
    FirstFrame watch(&window);
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
