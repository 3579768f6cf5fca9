// Which rendering libraries the shipped keyboard maps: none of the OpenGL
// driver stack while Qt Quick draws in software, all of it when the scene is
// drawn with OpenGL. Under the test compositor, with the stand-in platform
// service on a private system bus.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
#define TOVI_INSTRUMENTED_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVI_INSTRUMENTED_ALLOCATOR
#endif
#endif

namespace {

// The driver side of OpenGL: Qt's EGL buffer integration for Wayland and what
// it pulls in (Mesa's EGL, its DRI driver with LLVM, GBM). libGL and libGLX
// themselves are linked into Qt's GUI library and stay mapped; they are small
// and do nothing until a context is made.
const QStringList driverLibraries = {
    QStringLiteral("libqt-plugin-wayland-egl"), QStringLiteral("libEGL"),
    QStringLiteral("_dri.so"),                  QStringLiteral("libLLVM"),
    QStringLiteral("libgbm"),                   QStringLiteral("libglapi"),
};

} // namespace

class TestRenderingStack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void driverMappedOnlyWhenDrawingWithOpenGL_data();
    void driverMappedOnlyWhenDrawingWithOpenGL();

private:
    QStringList mappedDriverLibraries() const;

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor compositor;
    QProcess keyboard;
    KeyMap keys;
};

void TestRenderingStack::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{KuvaParameters::layoutKey, QStringLiteral("en_US")},
                           {KuvaParameters::activeLayoutsKey, QStringLiteral("en_US")}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    QVERIFY(compositor.start(QSize(800, 480)));
    keys = KeyMap::load();
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    keyboard.setProgram(QStringLiteral(TOVI_KEYBOARD_BINARY));
    keyboard.setProcessChannelMode(QProcess::ForwardedChannels);
}

void TestRenderingStack::cleanupTestCase()
{
    compositor.stop();
    standIn.stop();
    bus.stop();
}

void TestRenderingStack::cleanup()
{
    if (keyboard.state() != QProcess::NotRunning) {
        keyboard.terminate();
        if (!keyboard.waitForFinished(5000))
            keyboard.kill();
        keyboard.waitForFinished();
    }
    compositor.waitForEvent(QStringLiteral("im_unbound"), nullptr, 5000);
    compositor.clearEvents();
}

QStringList TestRenderingStack::mappedDriverLibraries() const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(keyboard.processId()));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no maps>")};
    QStringList found;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        const QString name = path.section(QLatin1Char('/'), -1);
        for (const QString &library : driverLibraries) {
            if (line.contains('/') && name.contains(library) && !found.contains(name))
                found.append(name);
        }
    }
    return found;
}

void TestRenderingStack::driverMappedOnlyWhenDrawingWithOpenGL_data()
{
    // Values of QT_QUICK_BACKEND and QT_WAYLAND_DISABLE_WINDOWDECORATION
    // ("-" leaves a variable unset).
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("decorations");
    QTest::addColumn<bool>("driverMapped");

    QTest::newRow("software") << "software" << "-" << false;
    QTest::newRow("OpenGL, the default") << "-" << "-" << true;
    // Qt's own probe runs again when the environment asks for it.
    QTest::newRow("software, decoration probe asked for") << "software" << "0" << true;
}

void TestRenderingStack::driverMappedOnlyWhenDrawingWithOpenGL()
{
    QFETCH(QString, backend);
    QFETCH(QString, decorations);
    QFETCH(bool, driverMapped);
#ifdef TOVI_INSTRUMENTED_ALLOCATOR
    // Mesa's software rasteriser compiles its shaders with LLVM, whose
    // allocations the address build unwinds one by one: the first frame
    // takes minutes.
    if (backend == QLatin1String("-"))
        QSKIP("no OpenGL drawing in the address build");
#endif

    QProcessEnvironment env = compositor.clientEnvironment();
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"));
    if (backend != QLatin1String("-"))
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    if (decorations != QLatin1String("-"))
        env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), decorations);
    keyboard.setProcessEnvironment(env);
    keyboard.start();
    QVERIFY(keyboard.waitForStarted());
    QVERIFY(compositor.waitForEvent(QStringLiteral("im_bound"), nullptr, 20000));

    // Shown, drawn and typed on: every path that draws has run once.
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QStringList mapped;
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), &mapped, 10000));
    QCOMPARE(mapped.last(), QStringLiteral("1"));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    const QPointF h = keys.centre(QStringLiteral("h"));
    QVERIFY(compositor.command(QStringLiteral("tap %1 %2").arg(h.x()).arg(h.y())));
    QStringList commit;
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &commit));
    QCOMPARE(commit.last(), QStringLiteral("h"));

    const QStringList found = mappedDriverLibraries();
    if (driverMapped)
        QVERIFY2(found.contains(QStringLiteral("libqt-plugin-wayland-egl.so")), qPrintable(found.join(' ')));
    else
        QVERIFY2(found.isEmpty(), qPrintable(found.join(' ')));
}

QTEST_GUILESS_MAIN(TestRenderingStack)
#include "tst_renderingstack.moc"
