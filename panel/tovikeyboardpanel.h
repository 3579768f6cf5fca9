#ifndef TOVIKEYBOARDPANEL_H
#define TOVIKEYBOARDPANEL_H

#include <QQuickView>

// The frameless window along the bottom of the screen that hosts the
// keyboard scene; shown while a text field is being edited.
class ToviKeyboardPanel : public QQuickView
{
    Q_OBJECT

public:
    ToviKeyboardPanel();
    ~ToviKeyboardPanel() override;

    void activate(bool active);

private slots:
    void _update();

private:
    void showKeyboard();
    void hideKeyboard();

    QObject *inputPanel;
    QObject *imHandler;
};

#endif
