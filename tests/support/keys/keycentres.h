#ifndef KEYCENTRES_H
#define KEYCENTRES_H

#include <QHash>
#include <QPoint>
#include <QString>

// Where the keyboard's keys are, for every test that touches them: the
// default style on an 800x480 output with a display that is not large (the
// keyboard spans the full width, 250 px high at the bottom). Positions are
// output pixels; the same on any compositor that puts the keyboard's window
// at the bottom of such an output.
class KeyCentres
{
public:
    // The en_US layout: letters by their character; "backspace", "return",
    // "language", "space" and "hide" for the others.
    static const QHash<QString, QPoint> &english();
    // The de_DE layout, the keys that differ from en_US and are used.
    static const QHash<QString, QPoint> &german();
    // The language key's list, one entry per active layout (de_DE, en_US,
    // it_IT), in the order of their locale codes.
    static QPoint germanInList() { return QPoint(130, 327); }
    static QPoint englishInList() { return QPoint(130, 355); }
    // The keyboard's top edge: it is drawn from here to the bottom.
    static int top() { return 230; }
};

#endif
