#ifndef SCENEKEYS_H
#define SCENEKEYS_H

#include <QList>

class QObject;
class QQuickItem;

// The keys of a Qt Virtual Keyboard layout as its scene holds them. The key
// map tool prints where they are; the tests press them.
class SceneKeys
{
public:
    // Whether `object` is one of Qt Virtual Keyboard's keys (any type built
    // on its BaseKey, function keys and fillers included).
    static bool isKey(const QObject *object);
    // The keys under `layout` that are shown and have a size, in the
    // layout's order.
    static QList<QQuickItem *> keysOf(QQuickItem *layout);
};

#endif // SCENEKEYS_H
