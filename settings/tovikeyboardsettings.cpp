#include "tovikeyboardsettings.h"

#include "kuvadbusclient.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QVariantMap>

#include <memory>

Q_LOGGING_CATEGORY(lcSettings, "tovi.keyboard.settings")

namespace {

ToviKeyboardSettings *settingsInstance = nullptr;

const int unknownInches = -1;
const int largestSmallDisplayInches = 14;

} // namespace

ToviKeyboardSettings::ToviKeyboardSettings()
    : activeLocaleList(QStringList{QStringLiteral("en_US")})
    , currentLocale(QStringLiteral("en_US"))
    , displayInches(unknownInches)
    , layoutsLog(lcSettings())
    , infoLog(lcSettings())
{
    // The settings take effect as soon as the service answers, not at the
    // next show.
    connect(KUVADBusClient::instance(), &KUVADBusClient::connected, this, &ToviKeyboardSettings::read);
}

ToviKeyboardSettings *ToviKeyboardSettings::instance()
{
    // Only the main thread gets here: the panel and the QML scene.
    if (!settingsInstance)
        settingsInstance = new ToviKeyboardSettings();
    return settingsInstance;
}

QStringList ToviKeyboardSettings::activeLocales() const
{
    return activeLocaleList;
}

QString ToviKeyboardSettings::locale() const
{
    return currentLocale;
}

bool ToviKeyboardSettings::largeDisplay()
{
    return displayInches > largestSmallDisplayInches;
}

bool ToviKeyboardSettings::update()
{
    if (!KUVADBusClient::instance()->init())
        return false;
    read();
    return fresh;
}

void ToviKeyboardSettings::read()
{
    // One read at a time; one asked for meanwhile follows it, since what it
    // was asked for (a new owner, a changed setting) may come after the
    // running read was answered.
    if (reading) {
        readAgain = true;
        return;
    }
    reading = true;
    readAgain = false;
    const quint64 writesBefore = writesSent;

    KUVADBusClient *client = KUVADBusClient::instance();
    const QDBusPendingReply<QString> layout = client->layout();
    const QDBusPendingReply<QString> layouts = client->activeLayouts();
    // The display size is asked for at every read too: a panel may be
    // given another display, and its size counts from the next show on.
    const QDBusPendingReply<QString> info = client->systemInfo();

    // Each call ends on its own (answer, error or timeout); the settings
    // are taken once all of them have.
    const QList<QDBusPendingCall> calls{layout, layouts, info};
    auto pending = std::make_shared<int>(calls.size());
    auto allFinished = [this, layout, layouts, info, writesBefore] {
        reading = false;

        // The service answers in order: a read sent before a write tells the
        // layout from before it, and taking it would undo the operator's
        // choice. Nothing of it is taken; the next read, sent now, comes
        // after the write.
        if (writesSent != writesBefore) {
            qCDebug(lcSettings) << "A layout was written during the read: reading again";
            read();
            return;
        }

        // A service that stopped answering has no fresh settings: keep the
        // ones the keyboard has rather than take its silence as "no
        // layouts", which would offer every layout and write a fallback back.
        if (!KUVADBusClient::answered(layout) || !KUVADBusClient::answered(layouts)) {
            layoutsLog.report("Failed to read the layouts: keeping") << currentLocale << activeLocaleList;
            emit readFinished(false);
            if (readAgain)
                read();
            return;
        }
        if (layoutsLog.answered())
            qCInfo(lcSettings) << "Layouts read again";

        // Taken as the service has them: an unknown or empty layout is the
        // service's to fix, not ours to replace with a default.
        currentLocale = KUVADBusClient::valueOf(layout);
        // Qt::SkipEmptyParts is the 5.15 spelling of QString::SkipEmptyParts.
        activeLocaleList = KUVADBusClient::valueOf(layouts).split(QLatin1Char(','), Qt::SkipEmptyParts,
                                                                  Qt::CaseSensitive);
        qCDebug(lcSettings) << "Active locales: " << activeLocaleList;
        qCDebug(lcSettings) << "Locale: " << currentLocale;

        // A size once found stays until the service gives another one: an
        // answer without a size, or none, does not undo it.
        bool complete = true;
        const bool sizeKnown = displayInches != unknownInches;
        if (!KUVADBusClient::answered(info)) {
            // An older service without the information, or one that fails
            // to give it: the size is unknown, as for a text we cannot
            // read, and asked for again next time.
            infoLog.report("Failed to read the system information:") << info.error().name();
            if (!sizeKnown) {
                qCDebug(lcSettings) << "Info: " << QString();
                qCDebug(lcSettings) << "Large? " << largeDisplay();
            }
        } else {
            infoLog.answered();
            const QString text = KUVADBusClient::valueOf(info);
            // Said once for each new text, and while it gives no size.
            if (!sizeKnown || text != lastInfo) {
                lastInfo = text;
                qCDebug(lcSettings) << "Info: " << text;
                if (text.isEmpty()) {
                    complete = sizeKnown;
                } else {
                    const int before = displayInches;
                    displayInches = displayInchesFromInfo(text, displayInches);
                    if (sizeKnown && displayInches != before)
                        qCInfo(lcSettings) << "The display size changed from" << before << "to" << displayInches
                                           << "inches";
                    qCDebug(lcSettings) << "Large? " << largeDisplay();
                }
            }
        }

        fresh = complete;
        emit readFinished(fresh);
        if (readAgain)
            read();
    };
    for (const QDBusPendingCall &call : calls) {
        KUVADBusClient::whenFinished(call, this, [pending, allFinished] {
            if (--*pending == 0)
                allFinished();
        });
    }
}

int ToviKeyboardSettings::displayInchesFromInfo(const QString &info, int unknown)
{
    // Anything but {"video": {"inches": ...}} leaves the size unknown.
    const QVariantMap system = QJsonDocument::fromJson(info.toUtf8()).toVariant().toMap();
    if (!system.contains(QStringLiteral("video")))
        return unknown;
    const QVariantMap video = system.value(QStringLiteral("video")).toMap();
    if (!video.contains(QStringLiteral("inches")))
        return unknown;
    return video.value(QStringLiteral("inches")).toInt();
}

bool ToviKeyboardSettings::updateLocale(const QString &newLocale)
{
    KUVADBusClient *client = KUVADBusClient::instance();
    if (!client->init())
        return false;

    // currentLocale stays as it is: the next update() reads back what the
    // service actually stored.
    qCDebug(lcSettings) << "Writing new default locale" << newLocale;
    ++writesSent;
    const QDBusPendingReply<int> written = client->setLayout(newLocale);
    KUVADBusClient::whenFinished(written, this, [written] {
        if (KUVADBusClient::statusOf(written) != 0)
            qCWarning(lcSettings) << "Failed to set layout";
    });
    return true;
}
