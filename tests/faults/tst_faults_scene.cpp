// The shipped keyboard when its scene cannot load, as on a machine where a
// QML module that Qt Virtual Keyboard imports is missing: here
// Qt.labs.folderlistmodel is shadowed by a module whose plugin is not there.
// The keyboard must say why in its own log, never map a window (an empty one
// would take every touch on the screen), and go on typing tag identifiers.

#include "keyboardprocess.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFaultsScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void noWindowWithoutKeyboard();

private:
    bool hasLog(const QString &pattern) const;

    PrivateSystemBus bus;
    TestCompositor compositor;
    StandInService standIn;
    QTemporaryDir imports;
    KeyboardProcess *keyboard = nullptr;
};

void TestFaultsScene::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));

    // Import paths from the environment come before Qt's own, so this
    // module is found instead of the installed one, and fails to load.
    QVERIFY(imports.isValid());
    const QString moduleDir = imports.filePath(QStringLiteral("Qt/labs/folderlistmodel"));
    QVERIFY(QDir().mkpath(moduleDir));
    QFile qmldir(moduleDir + QStringLiteral("/qmldir"));
    QVERIFY(qmldir.open(QIODevice::WriteOnly));
    qmldir.write("module Qt.labs.folderlistmodel\nplugin qmlfolderlistmodelplugin_not_installed\n");
    qmldir.close();
    qputenv("QML2_IMPORT_PATH", QFile::encodeName(imports.path()));

    QVERIFY(standIn.start({{KuvaParameters::layoutKey, QStringLiteral("en_US")},
                           {KuvaParameters::autostartKey, QStringLiteral("true")}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    QVERIFY(compositor.start());
    keyboard = new KeyboardProcess(&compositor, this);
}

void TestFaultsScene::cleanup()
{
    if (QTest::currentTestFailed())
        keyboard->printLog();
}

void TestFaultsScene::cleanupTestCase()
{
    delete keyboard;
    keyboard = nullptr;
    compositor.stop();
    standIn.stop();
    bus.stop();
}

bool TestFaultsScene::hasLog(const QString &pattern) const
{
    const QRegularExpression re(pattern);
    for (const QString &line : keyboard->log()) {
        if (re.match(line).hasMatch())
            return true;
    }
    return false;
}

void TestFaultsScene::noWindowWithoutKeyboard()
{
    QVERIFY(keyboard->start());
    QVERIFY(hasLog(QStringLiteral(
        R"(^tovi\.keyboard\.panel: Scene error: .*module "Qt\.labs\.folderlistmodel" plugin .* not found)")));
    QVERIFY(hasLog(QStringLiteral(R"(^tovi\.keyboard\.panel: Scene error: .*Type InputPanel unavailable)")));
    QVERIFY(hasLog(QStringLiteral("^tovi\\.keyboard\\.panel: No keyboard in the scene")));

    // A field gets the focus: no window maps, nothing takes the touches.
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("showKeyboard error: no panel\\."))));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(!compositor.waitForEvent(QStringLiteral("map"), nullptr, 500));
    QCOMPARE(compositor.windows(), QStringList());
    QString error;
    QVERIFY(!compositor.command(QStringLiteral("tap 400 400"), &error));
    QCOMPARE(error, QStringLiteral("no window there"));

    // The tag reader still types into the field.
    QVERIFY(standIn.waitForLine(QStringLiteral("call start"), 10000));
    QVERIFY(standIn.command(QStringLiteral(R"(notify {"tag":{"event":1,"uid":"04A1B2"}})")));
    QStringList args;
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &args));
    QCOMPARE(args.value(1), QStringLiteral("04A1B2"));

    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("hideKeyboard error: no panel\\."))));
    QVERIFY(keyboard->isRunning());
    QCOMPARE(keyboard->terminate(10000), 0);
}

QTEST_GUILESS_MAIN(TestFaultsScene)
#include "tst_faults_scene.moc"
