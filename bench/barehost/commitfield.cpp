#include "commitfield.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

CommitField::CommitField(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsInputMethod, true);
}

QVariant CommitField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        // Every key is text at once, as on the keyboard under test: no word
        // suggestions held back in a pre-edit, no capitals of its own.
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    default:
        return QQuickItem::inputMethodQuery(query);
    }
}

void CommitField::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        emit committed(event->commitString());
    event->accept();
}

void CommitField::keyPressEvent(QKeyEvent *event)
{
    // Keys the virtual keyboard sends as key events rather than text.
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        emit committed(event->text());
    event->accept();
}
