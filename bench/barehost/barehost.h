#ifndef BAREHOST_H
#define BAREHOST_H

#include <QByteArray>
#include <QObject>

class QQuickView;
class QSocketNotifier;

// Takes "show" and "hide" from stdin and answers on stdout once the frame
// with the input panel in its new state has been handed to the compositor:
// "shown X Y W H" (the panel in window coordinates) or "hidden". Every change
// of the field's text is reported as "text LENGTH"; the field is emptied now
// and then so that long runs do not type into an ever longer text.
class BareHost : public QObject
{
    Q_OBJECT

public:
    explicit BareHost(QQuickView *view);

    bool init();

private slots:
    void readCommands();
    void frameSwapped();
    void activeChanged();
    void textChanged();
    void clearField();

private:
    enum class Waiting { Nothing, Shown, Hidden };

    void command(const QByteArray &line);
    void showPanel();
    bool panelActive() const;
    void settle();
    static void say(const QByteArray &line);

    QQuickView *view;
    QObject *field;
    QObject *panel;
    QSocketNotifier *input;
    QByteArray pending;
    Waiting waiting;
    bool clearing;
};

#endif // BAREHOST_H
