#include "barehost.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

#include <cstdio>

// The plainest host of Qt Virtual Keyboard, as the benchmark's baseline. Run
// it with QT_IM_MODULE=qtvirtualkeyboard.
int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);

    QQuickView view;
    view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/barehost.qml")));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "bare host: the scene did not load\n");
        return 1;
    }
    view.setGeometry(QGuiApplication::primaryScreen()->geometry());

    BareHost host(&view);
    if (!host.init()) {
        std::fprintf(stderr, "bare host: no field or input panel in the scene\n");
        return 1;
    }
    view.show();
    return app.exec();
}
