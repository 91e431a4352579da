#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace tavrenhold {

namespace textpaste {

// A caret (start == end) or a selection, in UTF-16 units of an item's text.
struct Span {
    int start = 0;
    int end = 0;

    bool operator==(const Span &) const = default;
};

// Where `held` goes when [from, to) is replaced by `length` units: before the change it stays, after
// it it shifts, inside it it goes to the end of the new text.
[[nodiscard]] Span follow(Span held, int from, int to, int length);

// Puts `text` in place of [from, to) of a TextInput or a TextEdit as one undo step, as the item's own
// paste would: one undo takes it out and brings back what it replaced, typing before it stays, typing
// after it is undone apart. `asked` is the item's selection when the paste was asked for: while it is
// still the item's, the caret goes to the end of the paste; otherwise the caret and selection stay
// where the user has since put them. False (and nothing changed) for another item or a span outside
// the text.
[[nodiscard]] bool replace(QQuickItem *item, int from, int to, const QString &text, Span asked);

} // namespace textpaste

// textpaste::replace for QML, as the singleton TextPaste.
class TextPaste : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE bool replace(QQuickItem *item, int from, int to, const QString &text, int askedStart, int askedEnd) const;
};

} // namespace tavrenhold
