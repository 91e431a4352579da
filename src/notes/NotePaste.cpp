#include "NotePaste.h"

#include "Logging.h"
#include "NotesStore.h"

#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace tavrenhold {

NotePaste::NotePaste(NotesStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    connect(&m_watcher, &QFutureWatcher<Decoded>::finished, this, &NotePaste::land);
}

void NotePaste::ask(qsizetype from, qsizetype to, bool selection, bool title)
{
    NotesStore &store = m_store;
    if (!store.m_editingID || from < 0 || to < from || to > (title ? store.m_draftTitle.size() : store.m_shown))
        return;
    // The newer paste wins: the one still read or decoded is given up.
    const CancelToken token = m_reading.renew();
    m_watcher.setFuture(QFuture<Decoded>());
    m_paste = Paste{*store.m_editingID, title, from, to, title ? store.m_draftTitle : store.m_draft, selection};
    if (!m_reader) {
        m_paste.reset();
        return;
    }
    using Source = platform::PasteReader::Source;
    m_reader->read(selection ? Source::selection : Source::clipboard, token,
                   [self = QPointer(this), token](Result<platform::PasteReader::Text, platform::PasteReader::Failure> read) {
                       if (self && !token.isCancelled())
                           self->read(std::move(read));
                   });
}

void NotePaste::read(Result<platform::PasteReader::Text, platform::PasteReader::Failure> read)
{
    if (!m_paste)
        return;
    NotesStore &store = m_store;
    if (!read) {
        using Failure = platform::PasteReader::Failure;
        const QString holder = m_paste->selection ? QStringLiteral("selection") : QStringLiteral("clipboard");
        m_paste.reset();
        qCDebug(lcNotes) << "nothing pasted:" << int(read.error());
        switch (read.error()) {
        case Failure::nothing:
        case Failure::busy: break;
        case Failure::unanswered:
            store.setNotice(QStringLiteral("Nothing was pasted: the program holding the %1 did not answer.").arg(holder));
            break;
        case Failure::replaced:
            store.setNotice(QStringLiteral("Nothing was pasted: the %1 changed while it was read.").arg(holder));
            break;
        case Failure::tooLarge:
            store.setNotice(QStringLiteral("Nothing was pasted: the %1 holds more than a note can.").arg(holder));
            break;
        }
        m_failure = store.m_notice;
        return;
    }
    // The room the notes have for it, less what the note's time may take in more digits: the text is
    // cut to that on the worker, so that it rarely needs measuring again here.
    const Paste &paste = *m_paste;
    const qint64 replaced = encodedLength(QStringView(paste.before).mid(paste.from, paste.to - paste.from));
    const qint64 budget = std::max<qint64>(0, NotesStore::maxFileBytes - store.m_bytes + replaced - 64);
    const qsizetype units =
        paste.title ? std::max<qsizetype>(0, NotesStore::titleLength - (paste.before.size() - (paste.to - paste.from)))
                    : std::numeric_limits<qsizetype>::max();
    m_watcher.setFuture(
        QtConcurrent::run(&NotePaste::decode, std::move(read).value(), budget, units, paste.before, paste.from, paste.to));
}

NotePaste::Decoded NotePaste::decode(const platform::PasteReader::Text &raw, qint64 budget, qsizetype units,
                                     const QString &before, qsizetype from, qsizetype to)
{
    Decoded decoded{platform::PasteReader::decode(raw)};
    QString &text = decoded.text;
    if (text.size() > units) {
        const qsizetype keep = units > 0 && text.at(units - 1).isHighSurrogate() ? units - 1 : units;
        text.truncate(keep);
        decoded.titleCut = true;
    }
    const auto [length, bytes] = fittingText(text, budget);
    if (length < text.size()) {
        text.truncate(length);
        decoded.cut = true;
    }
    decoded.bytes = bytes;
    decoded.length = text.size();
    if (text.size() > NotesStore::editorLength) {
        // Made here, in new memory, rather than on the GUI thread: it is what the note will hold when
        // nothing moved the place meanwhile.
        QString &joined = decoded.joined;
        joined.reserve(from + text.size() + before.size() - to);
        joined.append(QStringView(before).left(from)).append(text).append(QStringView(before).mid(to));
        text = QString();
    } else if (decoded.cut || decoded.titleCut) {
        text.squeeze();
    }
    return decoded;
}

void NotePaste::land()
{
    if (!m_paste || !m_watcher.isFinished() || !m_watcher.future().isValid())
        return;
    NotesStore &store = m_store;
    Paste paste = *std::exchange(m_paste, std::nullopt);
    Decoded decoded = m_watcher.result();
    m_watcher.setFuture(QFuture<Decoded>());
    const auto it =
        std::find_if(store.m_notes.begin(), store.m_notes.end(), [&](const NoteRecord &n) { return n.id == paste.note; });
    // A note deleted meanwhile takes nothing.
    if (it == store.m_notes.end())
        return;
    // What an earlier paste could not do is no longer news once a paste lands.
    if (!m_failure.isEmpty() && store.m_notice == m_failure)
        store.setNotice(QString());
    m_failure.clear();
    // Typing not yet committed is, so that the note holds what the paste lands in.
    if (store.m_editingID == paste.note)
        store.commitDraft(false);
    const QString &now = paste.title ? it->title : it->body;
    const qsizetype askedFrom = paste.from;
    const bool same =
        now.size() == paste.before.size() && (now.constData() == paste.before.constData() || now == paste.before);
    // What was typed meanwhile moves the place: text changed before it shifts it, a change across it
    // puts the paste after that change.
    if (!same) {
        const auto [head, tail] = sharedEnds(paste.before, now);
        if (head < paste.to) {
            if (paste.before.size() - tail <= paste.from) {
                const qsizetype delta = now.size() - paste.before.size();
                paste.from += delta;
                paste.to += delta;
            } else {
                paste.from = paste.to = now.size() - tail;
            }
        }
        paste.to = std::clamp<qsizetype>(paste.to, 0, now.size());
        paste.from = std::clamp<qsizetype>(paste.from, 0, paste.to);
        if (!decoded.joined.isNull()) {
            // Made for text that changed: only the paste in it is of use.
            decoded.text = decoded.joined.mid(askedFrom, decoded.length);
            decoded.joined = QString();
        }
    }
    if (!decoded.joined.isNull()) {
        const QStringView text = QStringView(decoded.joined).mid(paste.from, decoded.length);
        (void)store.placePaste(*it, paste.title, paste.from, paste.to, text, decoded.bytes, decoded.cut,
                               std::move(decoded.joined));
    } else {
        (void)store.placePaste(*it, paste.title, paste.from, paste.to, decoded.text, decoded.bytes, decoded.cut);
    }
    if (decoded.titleCut && !decoded.cut)
        store.setNotice(QStringLiteral("Too long for a title: what was pasted was cut at %1 characters.")
                            .arg(QLocale(QLocale::English).toString(NotesStore::titleLength)));
}

} // namespace tavrenhold
