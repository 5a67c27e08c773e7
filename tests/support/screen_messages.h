#pragma once

#include "core/message_style.h"

#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QStringList>

// A style by its member name ("error"), so that tables of cases read as text.
inline QString styleName(MessageStyle style)
{
    return QString::fromLatin1(QMetaEnum::fromType<MessageStyle>().valueToKey(static_cast<int>(style)));
}

// Keeps what a screen's state says (its `message` signal) in the test's own lists, in order:
// the texts and, when asked, their styles. The connection ends with `context`.
template <class State>
void recordMessages(State *state, QObject *context, QStringList &texts, QStringList *styles = nullptr)
{
    QObject::connect(state, &State::message, context, [&texts, styles](const QString &text, MessageStyle style) {
        texts << text;
        if (styles)
            *styles << styleName(style);
    });
}
