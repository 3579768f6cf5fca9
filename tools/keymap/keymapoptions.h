#ifndef KEYMAPOPTIONS_H
#define KEYMAPOPTIONS_H

#include <QSize>
#include <QString>
#include <QStringList>

// What tovi-keymap is asked for: the screen, the display size, the languages
// and the field's content type. The tool reads it from its command line and
// the tests' KeyMap writes that command line, both here.
class KeyMapOptions
{
public:
    QSize screen{800, 480};
    // Over 14 inches: the keyboard is narrowed, as the panel does then.
    bool largeDisplay = false;
    QString locale = QStringLiteral("en_US");
    // The languages offered; empty means only `locale`.
    QStringList locales;
    uint hint = 0;
    uint purpose = 0;

    // The languages offered, `locale` alone when none are given.
    QStringList offeredLocales() const;

    // tovi-keymap's arguments for these options (without the program).
    QStringList arguments() const;
    // Reads tovi-keymap's command line (the program first). --help prints
    // the usage and exits. False, with *error saying why, for anything it
    // cannot read.
    static bool fromArguments(const QStringList &arguments, KeyMapOptions *options, QString *error);

    bool operator==(const KeyMapOptions &other) const;
};

#endif // KEYMAPOPTIONS_H
