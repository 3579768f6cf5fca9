#ifndef KUVAPARAMETERS_H
#define KUVAPARAMETERS_H

#include <QMap>
#include <QString>

// The platform service's values that the keyboard reads, for tests that
// seed the stand-in or look at the calls it received.
namespace KuvaParameters {

inline const QString layoutKey = QStringLiteral("locale/keyboard/layout");
inline const QString activeLayoutsKey = QStringLiteral("locale/keyboard/activeLayouts");
inline const QString autostartKey = QStringLiteral("services/nfc/kbd_emu/autostart");

// The system information of a display of `inches`.
inline QString systemInfo(int inches)
{
    return QStringLiteral(R"({"video":{"inches":%1}})").arg(inches);
}

// The parameters of a keyboard in `layout` that offers `activeLayouts`
// ("en_US,de_DE"), with NFC keyboard emulation on or off.
inline QMap<QString, QString> layouts(const QString &layout, const QString &activeLayouts, bool emulation = false)
{
    QMap<QString, QString> parameters{{layoutKey, layout}, {activeLayoutsKey, activeLayouts}};
    if (emulation)
        parameters.insert(autostartKey, QStringLiteral("true"));
    return parameters;
}

} // namespace KuvaParameters

#endif // KUVAPARAMETERS_H
