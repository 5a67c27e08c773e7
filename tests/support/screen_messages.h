#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Keeps what a screen's state says (its `message` signal) in the test's own lists, in order:
// the texts and, when asked, their styles. The connection ends with `context`.
template <class State>
void recordMessages(State *state, QObject *context, QStringList &texts, QStringList *styles = nullptr)
{
    QObject::connect(state, &State::message, context, [&texts, styles](const QString &text, const QString &style) {
        texts << text;
        if (styles)
            *styles << style;
    });
}
