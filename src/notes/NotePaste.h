#pragma once

#include "base/CancelToken.h"
#include "base/Result.h"
#include "platform/PasteReader.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tavrenhold {

class NotesStore;

// Pastes into the note a store has open, never waiting on the clipboard's owner: the clipboard (or
// the selection) is read through the reader without blocking, the text decoded and cut to what the
// notes can hold on a worker, and the paste lands where it was asked for, moved along by what was
// typed meanwhile, in the draft or, once the editor has closed, in the note itself (the store's
// placePaste). A paste asked for while another still waits gives the waiting one up and reads
// again: the newer paste wins. Without a reader nothing is pasted.
class NotePaste final : public QObject {
    Q_OBJECT

public:
    explicit NotePaste(NotesStore &store, QObject *parent = nullptr);

    void setReader(platform::PasteReader *reader) { m_reader = reader; }
    // Pastes in place of the editor's units [from, to) of the body or the title, once read.
    void ask(qsizetype from, qsizetype to, bool selection, bool title);
    // True while a paste is read or decoded.
    [[nodiscard]] bool pasting() const { return m_paste.has_value(); }

private:
    // A paste asked for: where it goes, and the text those places were counted in.
    struct Paste {
        QUuid note;
        bool title = false;
        qsizetype from = 0;
        qsizetype to = 0;
        QString before;
        bool selection = false;
    };
    // A paste's text, decoded and cut on a worker, with its file bytes; a long one already put in
    // place of [from, to) of the text the paste was asked for in (`joined`, its text then `length`
    // units from `from`), so the GUI thread neither copies nor measures it.
    struct Decoded {
        QString text;
        qint64 bytes = 0;
        // Cut where the notes are full, or at the title's length.
        bool cut = false;
        bool titleCut = false;
        QString joined;
        qsizetype length = 0;
    };
    [[nodiscard]] static Decoded decode(const platform::PasteReader::Text &raw, qint64 budget, qsizetype units,
                                        const QString &before, qsizetype from, qsizetype to);
    void read(Result<platform::PasteReader::Text, platform::PasteReader::Failure> read);
    void land();

    NotesStore &m_store;
    platform::PasteReader *m_reader = nullptr;
    std::optional<Paste> m_paste;
    // The read of the paste waiting, given up when a newer paste is asked for.
    CancelSlot m_reading;
    QFutureWatcher<Decoded> m_watcher;
    // The notice of the last paste that could not be read, cleared once a paste lands.
    QString m_failure;
};

} // namespace tavrenhold
