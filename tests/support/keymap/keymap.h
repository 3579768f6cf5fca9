#ifndef KEYMAP_H
#define KEYMAP_H

#include "keymapoptions.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

// Where each key of the keyboard is, as tovi-keymap reads it from the
// keyboard's own scene (see tools/keymap/README.md for the names). A name
// that appears again (the right-hand Shift) gets "#2".
class KeyMap
{
public:
    using Options = KeyMapOptions;

    // Runs tovi-keymap once per set of options and process; an invalid map
    // (errorString() says why) when it fails.
    static KeyMap load(const Options &options);
    static KeyMap load() { return load(Options()); }

    bool isValid() const { return valid; }
    QString errorString() const { return error; }

    bool contains(const QString &name) const { return keys.contains(name); }
    // Centre of the key, or (-1, -1) when the layout has no such key.
    QPointF centre(const QString &name) const;
    QRectF rect(const QString &name) const { return keys.value(name).rect; }
    bool isEnabled(const QString &name) const { return keys.value(name).enabled; }
    QStringList names() const { return order; }

    // The keyboard's window (at the output's top left corner on the test
    // compositor), its strip and the Qt Virtual Keyboard layout it shows.
    QSize window() const { return windowSize; }
    QRectF keyboard() const { return strip; }
    // The handle the keyboard leaves when it hides itself for a field that
    // stays active; empty if the scene has none.
    QRectF handle() const { return handleRect; }
    QString layout() const { return layoutUrl; }
    QString locale() const { return layoutLocale; }

    static QString toolPath();

private:
    struct Key
    {
        QRectF rect;
        bool enabled = false;
    };

    bool parse(const QByteArray &output);

    bool valid = false;
    QString error;
    QHash<QString, Key> keys;
    QStringList order;
    QSize windowSize;
    QRectF strip;
    QRectF handleRect;
    QString layoutUrl;
    QString layoutLocale;
};

#endif // KEYMAP_H
