#ifndef COMMITFIELD_H
#define COMMITFIELD_H

#include <QQuickItem>

// The item Qt Virtual Keyboard types into: it keeps no text and hands on
// what the keyboard commits.
class CommitField : public QQuickItem
{
    Q_OBJECT

public:
    explicit CommitField(QQuickItem *parent = nullptr);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void committed(const QString &text);

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

#endif // COMMITFIELD_H
