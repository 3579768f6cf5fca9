/*
 * Holds the key map tool's settings and converts them both ways with a command line. arguments()
 * writes one, and fromArguments() parses one with QCommandLineParser into a fresh object, copying
 * it out only when every value reads. The two round-trip, so operator== can compare a written set
 * with its parsed result. The caller must put a program name before arguments()' list, because the
 * parser takes the first entry as the program.
 */
#include "keymapoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

QStringList KeyMapOptions::offeredLocales() const
{
    // An empty list falls back to the single locale, so the offered list is never empty.
    return locales.isEmpty() ? QStringList{locale} : locales;
}

QStringList KeyMapOptions::arguments() const
{
    QStringList args{QStringLiteral("--size"), QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
                     QStringLiteral("--locale"), locale,
                     QStringLiteral("--hint"), QString::number(hint),
                     QStringLiteral("--purpose"), QString::number(purpose)};
    if (largeDisplay)
        args << QStringLiteral("--large");
    // Left out when empty, so parsing the output gives back an empty list rather than one holding
    // the locale.
    if (!locales.isEmpty())
        args << QStringLiteral("--locales") << locales.join(QLatin1Char(','));
    return args;
}

bool KeyMapOptions::fromArguments(const QStringList &arguments, KeyMapOptions *options, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints where each key of tovi_keyboard is on the screen, for one layout."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Screen size (default 800x480)."),
                                  QStringLiteral("WxH"), QStringLiteral("800x480"));
    const QCommandLineOption large(QStringLiteral("large"),
                                   QStringLiteral("The display is over 14 inches: the keyboard is narrowed."));
    const QCommandLineOption locale(QStringLiteral("locale"), QStringLiteral("Keyboard language (default en_US)."),
                                    QStringLiteral("name"), QStringLiteral("en_US"));
    const QCommandLineOption locales(QStringLiteral("locales"),
                                     QStringLiteral("Languages offered, comma separated (default: the one)."),
                                     QStringLiteral("names"));
    const QCommandLineOption hint(QStringLiteral("hint"), QStringLiteral("Content hint of the field (default 0)."),
                                  QStringLiteral("bits"), QStringLiteral("0"));
    const QCommandLineOption purpose(QStringLiteral("purpose"),
                                     QStringLiteral("Content purpose of the field (default 0)."),
                                     QStringLiteral("value"), QStringLiteral("0"));
    parser.addOptions({size, large, locale, locales, hint, purpose});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // showHelp() prints the usage and exits the process with code 0, so nothing below runs.
    if (parser.isSet(help))
        parser.showHelp(0);

    // Filled apart from *options, which is assigned only at the very end; on any failure the
    // caller's object stays as it was.
    KeyMapOptions read;
    const QRegularExpressionMatch wh = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(size));
    read.screen = wh.hasMatch() ? QSize(wh.captured(1).toInt(), wh.captured(2).toInt()) : QSize();
    // The height must exceed 1 because the tool's window is one pixel shorter than the screen.
    // "0x480" fails here on its width, and "800x" fails because it does not match the pattern.
    if (read.screen.width() <= 0 || read.screen.height() <= 1) {
        *error = QStringLiteral("bad screen size \"%1\"").arg(parser.value(size));
        return false;
    }
    read.largeDisplay = parser.isSet(large);
    read.locale = parser.value(locale);
    if (parser.isSet(locales))
        read.locales = parser.value(locales).split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool hintOk = false;
    bool purposeOk = false;
    // Base 0 takes C-style prefixes, so "0x10" and "16" both give 16.
    read.hint = parser.value(hint).toUInt(&hintOk, 0);
    read.purpose = parser.value(purpose).toUInt(&purposeOk, 0);
    if (!hintOk || !purposeOk) {
        *error = QStringLiteral("bad hint or purpose");
        return false;
    }
    *options = read;
    return true;
}

bool KeyMapOptions::operator==(const KeyMapOptions &other) const
{
    return screen == other.screen && largeDisplay == other.largeDisplay && locale == other.locale
        && locales == other.locales && hint == other.hint && purpose == other.purpose;
}
