#include "tovikeyboardsettings.h"

#include "kuvadbusclient.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QVariantMap>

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
{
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
    KUVADBusClient *client = KUVADBusClient::instance();
    if (!client->init())
        return false;

    // A service that stopped answering has no fresh settings: keep the
    // ones the keyboard has rather than take its silence as "no layouts",
    // which would offer every layout and write a fallback back.
    bool layoutRead = false;
    bool layoutsRead = false;
    const QString layout = client->layout(&layoutRead);
    const QString layouts = client->activeLayouts(&layoutsRead);
    if (!layoutRead || !layoutsRead) {
        qCWarning(lcSettings) << "Failed to read the layouts: keeping" << currentLocale
                              << activeLocaleList;
        return false;
    }

    // Taken as the service has them: an unknown or empty layout is the
    // service's to fix, not ours to replace with a default.
    currentLocale = layout;
    // Qt::SkipEmptyParts is the 5.15 spelling of QString::SkipEmptyParts.
    activeLocaleList = layouts.split(QLatin1Char(','), Qt::SkipEmptyParts, Qt::CaseSensitive);

    qCDebug(lcSettings) << "Active locales: " << activeLocaleList;
    qCDebug(lcSettings) << "Locale: " << currentLocale;

    if (displayInches != unknownInches)
        return true;

    // The display does not change while we run, so the system information
    // is fetched only until a size has been found.
    const QString info = client->systemInfo();
    qCDebug(lcSettings) << "Info: " << info;
    if (info.isEmpty())
        return false;

    displayInches = displayInchesFromInfo(info, displayInches);
    qCDebug(lcSettings) << "Large? " << largeDisplay();

    return true;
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
    if (client->setLayout(newLocale) == 0)
        return true;

    qCWarning(lcSettings) << "Failed to set layout";
    return false;
}
