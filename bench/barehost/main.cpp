#include "barehostlink.h"
#include "commitfield.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QtMath>
#include <qpa/qwindowsysteminterface.h>

#include <cstdio>

// The plainest Qt Virtual Keyboard host that is an input method of the
// compositor, as the benchmark's baseline: a QQuickView holding only the
// stock InputPanel and the item it types into, a frameless opaque window of
// the panel's own size, drawn by the same Qt Quick backend, shown on
// `activate`, hidden on `deactivate`, and the text of each key committed to
// the field. Run it with QT_IM_MODULE=qtvirtualkeyboard.
int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);
    qmlRegisterType<CommitField>("BareHost", 1, 0, "CommitField");

    QQuickView view;
    view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/barehost.qml")));
    QQuickItem *root = view.rootObject();
    auto *field = root ? root->findChild<CommitField *>(QStringLiteral("field")) : nullptr;
    auto *panel = root ? root->findChild<QQuickItem *>(QStringLiteral("inputPanel")) : nullptr;
    if (!field || !panel) {
        std::fprintf(stderr, "bare host: the scene did not load\n");
        return 1;
    }
    // The panel's height follows its width.
    root->setWidth(screen.width());
    const int height = qCeil(panel->height());
    if (qEnvironmentVariableIsSet("TOVI_BAREHOST_SCREEN_WINDOW")) {
        // The same host in tovi_keyboard's window instead: translucent, the
        // screen but its top row of pixels, the panel on the bottom edge,
        // only its strip taking touches. What the larger window costs shows
        // against the plain host.
        QSurfaceFormat format = view.format();
        format.setAlphaBufferSize(8);
        view.setFormat(format);
        view.setColor(Qt::transparent);
        view.setGeometry(0, 1, screen.width(), screen.height() - 1);
        panel->setY(screen.height() - 1 - height);
        view.setMask(QRegion(0, screen.height() - 1 - height, screen.width(), height));
    } else {
        view.setGeometry(0, screen.height() - height, screen.width(), height);
    }

    BareHostLink link;
    if (!link.isBound()) {
        std::fprintf(stderr, "bare host: the compositor offers no input method\n");
        return 1;
    }
    QObject::connect(field, &CommitField::committed, &link, &BareHostLink::commit);

    auto show = [&view] {
        view.show();
        // Qt serves the focus object of the active window only, and a
        // compositor never activates an input method's window.
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            &view, Qt::ActiveWindowFocusReason);
        QGuiApplication::inputMethod()->show();
    };
    QObject::connect(&link, &BareHostLink::activated, &view, show);
    QObject::connect(&link, &BareHostLink::deactivated, &view, [&view] {
        QGuiApplication::inputMethod()->hide();
        view.hide();
    });
    if (link.isActive())
        show();
    return app.exec();
}
