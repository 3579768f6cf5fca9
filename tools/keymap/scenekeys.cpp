/*
 * Collects a layout's keys by walking its item tree depth first. It keeps items whose class chain
 * includes the BaseKey QML type and descends into every other item. Hidden or zero-size items are
 * skipped together with their whole subtrees.
 */
#include "scenekeys.h"

#include <QByteArray>
#include <QMetaObject>
#include <QQuickItem>

bool SceneKeys::isKey(const QObject *object)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (QByteArray(meta->className()).startsWith("BaseKey_QMLTYPE_"))
            return true;
    }
    return false;
}

QList<QQuickItem *> SceneKeys::keysOf(QQuickItem *layout)
{
    QList<QQuickItem *> keys;
    const QList<QQuickItem *> children = layout->childItems();
    for (QQuickItem *child : children) {
        if (!child->isVisible() || child->width() <= 0 || child->height() <= 0)
            continue;
        if (isKey(child))
            keys.append(child);
        else
            keys.append(keysOf(child));
    }
    return keys;
}
