#ifndef TOVIKEYBOARDFIELD_H
#define TOVIKEYBOARDFIELD_H

#include <QObject>
#include <QString>

#include <cstdint>

// The text field the compositor has given the keyboard, as far as the
// keyboard's scene needs to know it: what kind of field it is (the
// text-input content type, turned into Qt's input method hints, from which
// Qt Virtual Keyboard picks its layout) and whether the next letter starts a
// sentence. The input-method link is its only writer; it holds no text.
class ToviKeyboardField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint contentHint READ contentHint NOTIFY contentTypeChanged)
    Q_PROPERTY(uint contentPurpose READ contentPurpose NOTIFY contentTypeChanged)
    Q_PROPERTY(Qt::InputMethodHints inputMethodHints READ inputMethodHints NOTIFY contentTypeChanged)
    Q_PROPERTY(bool sensitive READ isSensitive NOTIFY contentTypeChanged)
    Q_PROPERTY(bool capsLock READ capsLock NOTIFY contentTypeChanged)
    Q_PROPERTY(bool autoCapitalization READ autoCapitalization NOTIFY contentTypeChanged)
    Q_PROPERTY(QString layout READ layout NOTIFY contentTypeChanged)
    Q_PROPERTY(QString description READ description NOTIFY contentTypeChanged)
    Q_PROPERTY(bool atSentenceStart READ atSentenceStart NOTIFY atSentenceStartChanged)

public:
    // zwp_text_input_v1 content hints and purposes.
    enum Hint : uint32_t {
        HintAutoCapitalization = 0x4,
        HintLowercase = 0x8,
        HintUppercase = 0x10,
        HintHiddenText = 0x40,
        HintSensitiveData = 0x80,
        HintLatin = 0x100,
    };
    enum Purpose : uint32_t {
        PurposeNormal = 0,
        PurposeDigits = 2,
        PurposeNumber = 3,
        PurposePhone = 4,
        PurposeUrl = 5,
        PurposeEmail = 6,
        PurposePassword = 8,
        PurposeTerminal = 12,
    };

    static ToviKeyboardField *instance();

    explicit ToviKeyboardField(QObject *parent = nullptr);
    ~ToviKeyboardField() override;

    uint contentHint() const { return hint; }
    uint contentPurpose() const { return purpose; }

    // Hints for the hidden helper field, the item Qt Virtual Keyboard serves.
    Qt::InputMethodHints inputMethodHints() const;
    // Password-like: no key preview, no suggestions, no learning, and the
    // link logs none of its text.
    bool isSensitive() const;
    // The field prefers capitals: Caps Lock starts on.
    bool capsLock() const;
    // Capitals at the start of the text and after a sentence end; only for
    // letter fields that ask for them.
    bool autoCapitalization() const;
    // "letters", "digits", "numbers" or "dial": the kind of layout shown.
    QString layout() const;
    // The layout and what else the field changes, for logs: "letters",
    // "numbers pad", "letters, hidden text", ...
    QString description() const;

    bool atSentenceStart() const { return sentenceStart; }

    // A new field: nothing known about it yet. Announced even when the
    // content type stays 0/0, so that the scene resets its state per field.
    void clear();
    // False when the field already had that content type.
    bool setContentType(uint32_t hint, uint32_t purpose);
    void setAtSentenceStart(bool atStart);
    // The compositor deactivated the field while a key that went down in
    // it is still held (announced by leftUnderHeldKey()).
    void leaveUnderHeldKey(bool releaseTypes);

signals:
    // Another field has the keyboard now (emitted by clear()).
    void newField();
    void contentTypeChanged();
    void atSentenceStartChanged();
    // The key held must stop repeating. `releaseTypes`: its release may
    // still type into the field it went down in (the link holds that
    // field, and the key has typed nothing yet); otherwise the press is
    // over.
    void leftUnderHeldKey(bool releaseTypes);

private:
    uint32_t hint = 0;
    uint32_t purpose = 0;
    bool sentenceStart = true;
};

#endif // TOVIKEYBOARDFIELD_H
