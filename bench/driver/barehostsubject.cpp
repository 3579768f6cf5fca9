#include "barehostsubject.h"

BareHostSubject::BareHostSubject(const QString &program, bool screenWindow)
    : Subject(screenWindow ? QStringLiteral("screen-window host") : QStringLiteral("bare host"), program)
    , screenWindow(screenWindow)
{
}

void BareHostSubject::adaptEnvironment(QProcessEnvironment *env) const
{
    env->insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    // What tovi_keyboard sets for itself: without it Qt's Wayland plugin
    // loads the OpenGL driver stack to ask about decorations.
    env->insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    // The layout tovi_keyboard gets from the stand-in service.
    env->insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    if (screenWindow)
        env->insert(QStringLiteral("TOVI_BAREHOST_SCREEN_WINDOW"), QStringLiteral("1"));
}
