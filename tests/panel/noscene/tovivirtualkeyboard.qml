import QtQuick 2.12

// A scene without the keyboard's objects, as when the real one fails to load.
Item {
}
