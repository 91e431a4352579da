#include "TextPaste.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

namespace tavrenhold {

namespace textpaste {

namespace {
// The item's selection and the end of it the caret is at.
struct Held {
    Span span;
    int cursor = 0;

    [[nodiscard]] int anchor() const { return cursor == span.start ? span.end : span.start; }
};

Held heldBy(const QQuickItem *item)
{
    return {{item->property("selectionStart").toInt(), item->property("selectionEnd").toInt()},
            item->property("cursorPosition").toInt()};
}

// Selects from `anchor` to the caret at `cursor`, as the keyboard would. Moving the caret of a
// TextInput also closes the undo step typing had open.
void place(QQuickItem *item, int anchor, int cursor)
{
    item->setProperty("cursorPosition", anchor);
    if (cursor != anchor)
        QMetaObject::invokeMethod(item, "moveCursorSelection", Q_ARG(int, cursor));
}

// Where the caret and selection go once the paste is in: after the paste while the user has left
// them where the paste was asked for, else where the user has put them, moved along by the paste.
void settle(QQuickItem *item, const Held &held, Span asked, int from, int to, int length)
{
    if (held.span == asked) {
        place(item, from + length, from + length);
        return;
    }
    const Span now = follow(held.span, from, to, length);
    if (held.cursor == held.span.start)
        place(item, now.end, now.start);
    else
        place(item, now.start, now.end);
}

// A TextInput merges edits into one undo step until its caret moves: the caret is moved away and
// back before the paste (with the user's selection put back, for the undo to restore) and after it,
// so the paste is a step of its own, as the field's own paste makes it.
bool replaceInLine(QQuickItem *item, int from, int to, const QString &text, Span asked)
{
    const qsizetype before = item->property("text").toString().size();
    if (from < 0 || to < from || to > before)
        return false;
    const Held held = heldBy(item);
    if (before > 0)
        item->setProperty("cursorPosition", held.cursor == 0 ? 1 : 0);
    place(item, held.anchor(), held.cursor);
    if (to > from)
        QMetaObject::invokeMethod(item, "remove", Q_ARG(int, from), Q_ARG(int, to));
    QMetaObject::invokeMethod(item, "insert", Q_ARG(int, from), Q_ARG(QString, text));
    const qsizetype after = item->property("text").toString().size();
    // The field's maximumLength may have cut the text.
    const int length = int(after - (before - (to - from)));
    if (after > 0) {
        const int cursor = item->property("cursorPosition").toInt();
        item->setProperty("cursorPosition", cursor == 0 ? 1 : 0);
    }
    settle(item, held, asked, from, to, length);
    return true;
}

// A TextEdit's document takes the paste as one edit block: one undo command, apart from the typing
// before it and, ended as it is, from the typing after it. The item follows its document's changes.
bool replaceInDocument(QQuickItem *item, int from, int to, const QString &text, Span asked)
{
    const auto *quick = item->property("textDocument").value<QQuickTextDocument *>();
    QTextDocument *document = quick ? quick->textDocument() : nullptr;
    if (!document)
        return false;
    const int before = document->characterCount() - 1;
    if (from < 0 || to < from || to > before)
        return false;
    const Held held = heldBy(item);
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(text);
    // A character typed next merges into an insertion that ends the last step; a removal ending it
    // keeps that typing a step of its own.
    cursor.insertText(QStringLiteral(" "));
    cursor.deletePreviousChar();
    cursor.endEditBlock();
    // Line breaks may take fewer units in the document than in the text.
    const int length = document->characterCount() - 1 - (before - (to - from));
    settle(item, held, asked, from, to, length);
    return true;
}
} // namespace

Span follow(Span held, int from, int to, int length)
{
    const auto moved = [&](int at) { return at <= from ? at : at >= to ? at + length - (to - from) : from + length; };
    return {moved(held.start), moved(held.end)};
}

bool replace(QQuickItem *item, int from, int to, const QString &text, Span asked)
{
    if (!item)
        return false;
    if (item->inherits("QQuickTextEdit"))
        return replaceInDocument(item, from, to, text, asked);
    if (item->inherits("QQuickTextInput"))
        return replaceInLine(item, from, to, text, asked);
    return false;
}

} // namespace textpaste

bool TextPaste::replace(QQuickItem *item, int from, int to, const QString &text, int askedStart, int askedEnd) const
{
    return textpaste::replace(item, from, to, text, {askedStart, askedEnd});
}

} // namespace tavrenhold
