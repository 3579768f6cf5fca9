// The QML module "com.tovi.Keyboard": its singletons are the program's own
// objects, which the program goes on using after a QML engine that used them
// is gone (the panel's engine goes before the program ends).

#include "privatesystembus.h"
#include "tovikeyboardfield.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Uses each singleton as the scene does: a property read, a method call.
const QByteArray sceneLike = R"(
import QtQml 2.12
import com.tovi.Keyboard 1.0 as ToviKeyboard

QtObject {
    property QtObject settings: ToviKeyboard.Settings
    property QtObject wayland: ToviKeyboard.Wayland
    property QtObject field: ToviKeyboard.Field
    property string locale: ToviKeyboard.Settings.locale
    property bool large: ToviKeyboard.Settings.largeDisplay()
    property int hints: ToviKeyboard.Field.inputMethodHints
}
)";

} // namespace

class TestToviKeyboardModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void singletonsAreTheProgramsObjects();
    void singletonsOutliveTheEngine();

private:
    // Runs the scene-like document in an engine of its own, which is
    // destroyed before this returns; the singletons it was given.
    bool useInEngine(QList<QObject *> *given);

    PrivateSystemBus bus;
};

void TestToviKeyboardModule::initTestCase()
{
    // The link's NFC thread looks for the service now and then: on our own
    // bus, never the machine's.
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    registerToviKeyboardModule();
}

void TestToviKeyboardModule::cleanupTestCase()
{
    bus.stop();
}

bool TestToviKeyboardModule::useInEngine(QList<QObject *> *given)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(sceneLike, QUrl(QStringLiteral("scenelike.qml")));
    std::unique_ptr<QObject> scene(component.create());
    if (!scene) {
        qWarning() << component.errors();
        return false;
    }
    *given = {scene->property("settings").value<QObject *>(), scene->property("wayland").value<QObject *>(),
              scene->property("field").value<QObject *>()};
    return scene->property("locale").toString() == QLatin1String("en_US");
}

void TestToviKeyboardModule::singletonsAreTheProgramsObjects()
{
    QList<QObject *> given;
    QVERIFY(useInEngine(&given));
    QCOMPARE(given, (QList<QObject *>{ToviKeyboardSettings::instance(), ToviKeyboardWayland::instance(),
                                      ToviKeyboardField::instance()}));
}

void TestToviKeyboardModule::singletonsOutliveTheEngine()
{
    const QPointer<ToviKeyboardSettings> settings = ToviKeyboardSettings::instance();
    const QPointer<ToviKeyboardWayland> wayland = ToviKeyboardWayland::instance();
    const QPointer<ToviKeyboardField> field = ToviKeyboardField::instance();

    QList<QObject *> given;
    QVERIFY(useInEngine(&given));
    // The engine is gone; what it was given is not.
    QVERIFY(settings);
    QVERIFY(wayland);
    QVERIFY(field);

    // And still works, for the program and for the next engine.
    QCOMPARE(settings->locale(), QStringLiteral("en_US"));
    QVERIFY(!settings->largeDisplay());
    QSignalSpy changed(field.data(), &ToviKeyboardField::contentTypeChanged);
    QVERIFY(field->setContentType(0, ToviKeyboardField::PurposeNumber));
    QCOMPARE(changed.count(), 1);
    QVERIFY(field->inputMethodHints() & Qt::ImhFormattedNumbersOnly);
    QVERIFY(!wayland->isActive());
    QCOMPARE(ToviKeyboardWayland::instance(), wayland.data());

    QVERIFY(useInEngine(&given));
    QCOMPARE(given, (QList<QObject *>{settings.data(), wayland.data(), field.data()}));
}

QTEST_MAIN(TestToviKeyboardModule)
#include "tst_tovikeyboardmodule.moc"
