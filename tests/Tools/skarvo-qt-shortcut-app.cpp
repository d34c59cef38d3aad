// skarvo-qt-shortcut-app.cpp
//
// A Qt 6 window that takes the shortcuts of the keyboard layout tests, through menu items or
// without them:
//
//   skarvo-qt-shortcut-app TITLE --menus | --keys
//
// Prints "window XID" once the window is shown, then "activated NAME" whenever a shortcut's
// action runs (by its menu item, its key or an accessibility action). The shortcuts: Copy
// (Ctrl+C), Paste (Ctrl+V), Undo (Ctrl+Z), Save (Ctrl+S), AltA (Ctrl+Alt+A), AltT (Ctrl+Alt+T),
// Oslash (Ctrl+ø) and Mark (Ctrl+F5). --menus puts them on menu items of a menu bar (on the
// accessibility bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); --keys binds them to the window
// alone, Copy and Paste as the platform's standard keys (which add Ctrl+Insert and Shift+Insert).
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Shortcut {
    const char* name;
    QKeySequence sequence;
    QKeySequence::StandardKey standard;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString title = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Qt shortcut app");
    const bool menus = argc <= 2 || std::strcmp(argv[2], "--keys") != 0;

    const Shortcut shortcuts[] = {
        {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence::Copy},
        {"Paste", QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence::Paste},
        {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence::UnknownKey},
        {"Save", QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence::UnknownKey},
        {"AltA", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A), QKeySequence::UnknownKey},
        {"AltT", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), QKeySequence::UnknownKey},
        {"Oslash", QKeySequence(Qt::CTRL | Qt::Key_Ooblique), QKeySequence::UnknownKey},
        {"Mark", QKeySequence(Qt::CTRL | Qt::Key_F5), QKeySequence::UnknownKey},
    };

    QMainWindow window;
    window.setWindowTitle(title);
    window.resize(480, 320);
    QMenu* edit = menus ? window.menuBar()->addMenu(QStringLiteral("Edit")) : nullptr;
    for (const Shortcut& shortcut : shortcuts) {
        const QString name = QString::fromUtf8(shortcut.name);
        if (menus) {
            QAction* action = edit->addAction(name);
            action->setShortcut(shortcut.sequence);
            QObject::connect(action, &QAction::triggered, [name] { say(QStringLiteral("activated ") + name); });
            continue;
        }
        const QList<QKeySequence> keys = shortcut.standard == QKeySequence::UnknownKey
                                             ? QList<QKeySequence>{shortcut.sequence}
                                             : QKeySequence::keyBindings(shortcut.standard);
        for (const QKeySequence& key : keys) {
            auto* bound = new QShortcut(key, &window);
            QObject::connect(bound, &QShortcut::activated, [name] { say(QStringLiteral("activated ") + name); });
        }
    }
    // The window is told once it shows on screen, as the streaming tests need it.
    struct Exposed : QObject {
        QMainWindow* window = nullptr;
        bool told = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (!told && event->type() == QEvent::Expose && window->windowHandle()->isExposed()) {
                told = true;
                say(QStringLiteral("window %1").arg(window->winId()));
            }
            return false;
        }
    } exposed;
    exposed.window = &window;
    window.winId(); // makes the native window, so that its handle exists
    window.windowHandle()->installEventFilter(&exposed);
    window.show();
    return app.exec();
}
