#include "tovikeyboardfield.h"

#include <QStringList>

namespace {

ToviKeyboardField *theInstance = nullptr;

bool has(uint32_t hint, uint32_t bit)
{
    return (hint & bit) != 0;
}

// Both at once say nothing about the case: neither applies.
bool prefersUppercase(uint32_t hint)
{
    return has(hint, ToviKeyboardField::HintUppercase) && !has(hint, ToviKeyboardField::HintLowercase);
}

bool prefersLowercase(uint32_t hint)
{
    return has(hint, ToviKeyboardField::HintLowercase) && !has(hint, ToviKeyboardField::HintUppercase);
}

} // namespace

ToviKeyboardField *ToviKeyboardField::instance()
{
    if (!theInstance)
        theInstance = new ToviKeyboardField();
    return theInstance;
}

ToviKeyboardField::ToviKeyboardField(QObject *parent)
    : QObject(parent)
{
}

ToviKeyboardField::~ToviKeyboardField()
{
    if (theInstance == this)
        theInstance = nullptr;
}

Qt::InputMethodHints ToviKeyboardField::inputMethodHints() const
{
    // Qt Virtual Keyboard's automatic capitals read the text of the item it
    // serves, which is the hidden helper and not the client's field: they
    // would capitalise every letter. Capitals follow the field's own text
    // instead (autoCapitalization, atSentenceStart).
    Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase;

    switch (purpose) {
    case PurposeDigits:
        hints |= Qt::ImhDigitsOnly;
        break;
    case PurposeNumber:
        hints |= Qt::ImhFormattedNumbersOnly;
        break;
    case PurposePhone:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case PurposeUrl:
        hints |= Qt::ImhUrlCharactersOnly;
        break;
    case PurposeEmail:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case PurposePassword:
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
        break;
    default:
        break;
    }

    if (has(hint, HintHiddenText))
        hints |= Qt::ImhHiddenText;
    if (has(hint, HintSensitiveData))
        hints |= Qt::ImhSensitiveData;
    if (isSensitive())
        hints |= Qt::ImhNoPredictiveText;
    if (has(hint, HintLatin))
        hints |= Qt::ImhLatinOnly;
    if (prefersUppercase(hint))
        hints |= Qt::ImhPreferUppercase;
    if (prefersLowercase(hint))
        hints |= Qt::ImhPreferLowercase;
    return hints;
}

bool ToviKeyboardField::isSensitive() const
{
    return purpose == PurposePassword || has(hint, HintHiddenText) || has(hint, HintSensitiveData);
}

bool ToviKeyboardField::capsLock() const
{
    return layout() == QLatin1String("letters") && prefersUppercase(hint);
}

bool ToviKeyboardField::autoCapitalization() const
{
    // The cases Qt Virtual Keyboard itself keeps free of automatic capitals:
    // addresses, passwords, and fields that set their own case.
    if (!has(hint, HintAutoCapitalization) || layout() != QLatin1String("letters"))
        return false;
    if (purpose == PurposeUrl || purpose == PurposeEmail || isSensitive())
        return false;
    return !prefersUppercase(hint) && !prefersLowercase(hint);
}

QString ToviKeyboardField::layout() const
{
    switch (purpose) {
    case PurposeDigits:
        return QStringLiteral("digits");
    case PurposeNumber:
        return QStringLiteral("numbers");
    case PurposePhone:
        return QStringLiteral("dial");
    default:
        return QStringLiteral("letters");
    }
}

QString ToviKeyboardField::description() const
{
    const QString kind = layout();
    QStringList parts{kind == QLatin1String("letters") ? kind : kind + QStringLiteral(" pad")};
    if (purpose == PurposeEmail)
        parts << QStringLiteral("email");
    if (purpose == PurposeUrl)
        parts << QStringLiteral("url");
    if (isSensitive())
        parts << QStringLiteral("hidden text");
    if (kind == QLatin1String("letters")) {
        if (has(hint, HintLatin))
            parts << QStringLiteral("latin");
        if (capsLock())
            parts << QStringLiteral("caps lock");
        if (prefersLowercase(hint))
            parts << QStringLiteral("lowercase");
        if (autoCapitalization())
            parts << QStringLiteral("automatic capitals");
    }
    return parts.join(QStringLiteral(", "));
}

void ToviKeyboardField::clear()
{
    hint = 0;
    purpose = 0;
    const bool sentenceStartChanged = !sentenceStart;
    sentenceStart = true;
    emit newField();
    emit contentTypeChanged();
    if (sentenceStartChanged)
        emit atSentenceStartChanged();
}

bool ToviKeyboardField::setContentType(uint32_t newHint, uint32_t newPurpose)
{
    // Clients repeat their content type with every state they commit; only
    // a real change may reset what the operator set (Caps Lock, say).
    if (newHint == hint && newPurpose == purpose)
        return false;
    hint = newHint;
    purpose = newPurpose;
    emit contentTypeChanged();
    return true;
}

void ToviKeyboardField::setAtSentenceStart(bool atStart)
{
    if (sentenceStart == atStart)
        return;
    sentenceStart = atStart;
    emit atSentenceStartChanged();
}

void ToviKeyboardField::leaveUnderHeldKey(bool releaseTypes)
{
    emit leftUnderHeldKey(releaseTypes);
}
