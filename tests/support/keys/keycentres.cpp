/*
 * Fixed tables of key centres, built on first call as function-local statics and returned by
 * reference, so every caller shares one copy.
 */
#include "keycentres.h"

const QHash<QString, QPoint> &KeyCentres::english()
{
    static const QHash<QString, QPoint> keys = {
        {"q", {69, 260}},  {"w", {134, 260}}, {"e", {201, 260}}, {"r", {267, 260}},
        {"t", {333, 260}}, {"y", {399, 260}}, {"u", {465, 260}}, {"i", {531, 260}},
        {"o", {598, 260}}, {"p", {664, 260}}, {"backspace", {731, 260}},
        {"a", {93, 315}},  {"s", {159, 315}}, {"d", {224, 315}}, {"f", {290, 315}},
        {"g", {356, 315}}, {"h", {422, 315}}, {"j", {488, 315}}, {"k", {554, 315}},
        {"l", {620, 315}}, {"return", {709, 315}},
        {"z", {133, 370}}, {"x", {197, 370}}, {"c", {261, 370}}, {"v", {326, 370}},
        {"b", {390, 370}}, {"n", {455, 370}}, {"m", {519, 370}},
        {"language", {177, 424}}, {"space", {365, 424}}, {"hide", {714, 424}},
    };
    return keys;
}

const QHash<QString, QPoint> &KeyCentres::german()
{
    // Only three names are present here; value() for any other name returns QPoint(0, 0).
    static const QHash<QString, QPoint> keys = {
        {"ü", {673, 260}}, {"backspace", {733, 260}}, {"language", {177, 424}},
    };
    return keys;
}
