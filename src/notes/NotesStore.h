#pragma once

#include "NotePairs.h"
#include "NotePaste.h"
#include "NoteRecord.h"
#include "base/CancelToken.h"
#include "base/Clock.h"
#include "platform/PasteReader.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavrenhold {

class NotesStore;

// The store's notes as rows for the list view: `id`, `title`, `body` as stored, and the
// `displayTitle` and `preview` the tiles show. Kept in step by the store.
class NotesList final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, BodyRole, DisplayTitleRole, PreviewRole };

    explicit NotesList(const NotesStore &store, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    friend class NotesStore;
    const NotesStore &m_store;
};

// The user's notes: the list in memory, the file that mirrors it, and the note being edited with
// its draft. Every structural change is written at once; typing is written 0.3 s after the last
// change, on the injected clock. The file is replaced whole and atomically. A write that fails
// leaves the notes unwritten: it is made again after `retryFirst`, doubling up to `retryLongest`
// while it keeps failing and nothing changes (a change writes sooner), and when the store ends;
// until one succeeds `notice` says the notes are not saved.
//
// A file that cannot be read or decoded is moved aside (never over an earlier copy) and the list
// starts empty; if it cannot be moved either, this run never writes to that path.
//
// The file never grows past what a load reads: a draft that would take it past `maxFileBytes` is
// cut to fit, and a note that would not fit is not made; `notice` then says why. The file may be
// read on a worker; until it has been, `loaded` is false and the list holds only notes made
// meanwhile. Operations do not wait for the read: nothing is written until it ends, then the notes
// read join the list below those made meanwhile (less any deleted or cleared meanwhile) and the
// whole list is written once. Notes large enough to take a while are written on a worker, one
// write at a time, in order.
//
// A body too long to lay out at once opens in the editor by its start: `draft` as QML sees it is
// that start, and what the editor writes back replaces that start only, so the rest of the body is
// kept as it was.
//
// Pastes never wait: NotePaste reads and decodes them, and the store places them where they were
// asked for, in the draft or, once the editor has closed, in the note itself. A paste the editor
// can hold is handed to the view to insert (`pasteForEditor`, `pasteForTitle`), so it keeps its undo.
class NotesStore final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notes store comes with the Notes pane.")
    Q_PROPERTY(QAbstractListModel *notes READ notesModel CONSTANT)
    // The same notes two to a row, for the list of tiles.
    Q_PROPERTY(QAbstractListModel *notePairs READ notePairs CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY notesChanged)
    Q_PROPERTY(QString editingID READ editingIDText WRITE setEditingIDText NOTIFY editingIDChanged)
    Q_PROPERTY(bool showsEditor READ showsEditor NOTIFY editingIDChanged)
    Q_PROPERTY(QString draftTitle READ draftTitle WRITE setDraftTitle NOTIFY draftTitleChanged)
    // What the editor holds of the draft: all of it, or the start of a long one.
    Q_PROPERTY(QString draft READ shownDraft WRITE setShownDraft NOTIFY draftChanged)
    // True when that is only the start of the draft.
    Q_PROPERTY(bool showsDraftStart READ showsDraftStart NOTIFY draftChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // Why the last capture was cut or refused, and that the notes are not saved while writing them
    // fails; empty when neither.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The longest title: the title field's maximumLength, and where a paste into it is cut.
    Q_PROPERTY(int titleLength READ titleLengthForQml CONSTANT)

public:
    static constexpr Millis debounce{300};
    // Larger files are not read; they are moved aside like unreadable ones. No write is larger.
    static constexpr qint64 maxFileBytes = qint64(32) << 20;
    // Longer bodies open in the editor by their start (UTF-16 units): the editor lays out all it
    // holds on the GUI thread at once. This many open within the time a pane may take to show, also
    // as one paragraph, on the software scene graph (bench/run --scale); twice as many do not.
    static constexpr qsizetype editorLength = 256 * 1024;
    // Notes beyond this many file bytes are written on a worker.
    static constexpr qint64 workerWriteBytes = qint64(512) << 10;
    // A failed write is made again after this, doubling up to `retryLongest` while it keeps failing
    // and nothing changes.
    static constexpr Millis retryFirst{5000};
    static constexpr Millis retryLongest{300000};

    enum class Loading { atOnce, onWorker };

    // Reads the file at `filePath` once, at once or on a worker. An empty path keeps the notes in
    // memory only.
    NotesStore(QString filePath, Clock &clock, QObject *parent = nullptr);
    NotesStore(QString filePath, Clock &clock, Loading loading, QObject *parent = nullptr);
    // A write still waiting (for its debounce, the read, a running write or a retry after a failed
    // one) is made now, after the read and the write under way, so nothing typed is lost.
    ~NotesStore() override;
    // Makes now, on this thread, the write still waiting for its debounce, the read, a running write
    // or the retry of one that failed, and waits for the writes under way: before the session ends.
    // The store goes on as ever: it tells what changed, and a write that fails again is retried.
    void flush();
    // The last write, for an end of the process that skips the destructor (an exit() from inside a
    // library): waits for the read and the write under way, then writes the latest notes (with the
    // notes still being read, joined as they would be, and notes whose last write failed) on this
    // thread. It changes no model, emits nothing, arms no retry and reads no clock, so it may run
    // while the views go. True when nothing is left unwritten.
    [[nodiscard]] bool writeForExit();

    // notes.json in the user's data folder (created if missing), or empty when there is none.
    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] const std::vector<NoteRecord> &notes() const { return m_notes; }
    [[nodiscard]] QAbstractListModel *notesModel() { return &m_list; }
    [[nodiscard]] QAbstractListModel *notePairs() { return &m_pairs; }
    [[nodiscard]] int count() const { return int(m_notes.size()); }
    [[nodiscard]] bool loaded() const { return !m_loading; }
    // Waits for a load on a worker and takes its notes; nothing when the notes are there.
    void finishLoading();
    // True while a write runs on a worker or waits for one.
    [[nodiscard]] bool writing() const { return m_writing || m_queued.has_value(); }
    [[nodiscard]] QString notice() const;

    [[nodiscard]] std::optional<QUuid> editingID() const { return m_editingID; }
    void setEditingID(std::optional<QUuid> id);
    [[nodiscard]] bool showsEditor() const { return m_editingID.has_value(); }
    [[nodiscard]] QString draftTitle() const { return m_draftTitle; }
    void setDraftTitle(const QString &title);
    [[nodiscard]] QString draft() const { return m_draft; }
    void setDraft(const QString &draft);
    // The part of the draft the editor holds, and what the editor made of it.
    [[nodiscard]] QString shownDraft() const;
    void setShownDraft(const QString &shown);
    [[nodiscard]] bool showsDraftStart() const { return m_shown < m_draft.size(); }
    // Puts `text` in place of the editor's units [from, to) when the editor could not hold the result
    // within `editorLength`: the draft takes it, the editor is given the draft's start again and the
    // change is committed. Where the cursor goes in the editor's new text; -1 when the editor holds
    // the result itself and takes the text as it takes any typing.
    int insertIntoDraft(int from, int to, const QString &text);
    // Pastes the clipboard's text, or the selection's (a middle click) when `selection`, in place of
    // the editor's units [from, to) of the body or the title, once it has been read. A paste asked
    // for while another waits replaces it.
    Q_INVOKABLE void paste(int from, int to, bool selection) { m_paste.ask(from, to, selection, false); }
    Q_INVOKABLE void pasteTitle(int from, int to, bool selection) { m_paste.ask(from, to, selection, true); }
    // True while a paste is read or decoded.
    [[nodiscard]] bool pasting() const { return m_paste.pasting(); }
    // Where pastes are read; nothing is pasted while none is set.
    void setPasteReader(platform::PasteReader *reader) { m_paste.setReader(reader); }
    // A title longer than this is not put into the one-line title field (its maximumLength, which
    // is TextInput's own): a paste is cut there.
    static constexpr qsizetype titleLength = 32767;
    [[nodiscard]] static int titleLengthForQml() { return int(titleLength); }

    // Ids as QML sees them: lower-case, without braces; empty for none.
    [[nodiscard]] QString editingIDText() const;
    void setEditingIDText(const QString &id);

    // Opens the note for editing: its id, then its stored title and body as the draft.
    Q_INVOKABLE void open(const QString &id);
    // A blank note at the top of the list, open in the editor, written at once.
    Q_INVOKABLE void create();
    // Copies the draft into the note being edited; written at once or after the debounce.
    Q_INVOKABLE void commitDraft(bool flush);
    // Commits and writes at once, drops the note if both texts are blank, closes the editor.
    Q_INVOKABLE void save();
    // Removes every note with that note's id, closing the editor if it was open on it.
    void deleteNote(const NoteRecord &note);
    Q_INVOKABLE void deleteNote(const QString &id);
    Q_INVOKABLE void clearAll();

    [[nodiscard]] QString filePath() const { return m_path; }
    // Where an unreadable file was moved at load; empty when nothing was moved.
    [[nodiscard]] QString setAsidePath() const { return m_setAside; }
    // False when the file could be neither read nor moved aside: it is then never written over.
    [[nodiscard]] bool writesFile() const { return m_writable && !m_path.isEmpty(); }

Q_SIGNALS:
    void notesChanged();
    void editingIDChanged();
    void draftTitleChanged();
    void draftChanged();
    void loadedChanged();
    void noticeChanged();
    // A paste the editor can hold: the view puts `text` in place of its units [from, to), which
    // the store's draft already holds; the view's own insert keeps its undo.
    void pasteForEditor(int from, int to, const QString &text);
    void pasteForTitle(int from, int to, const QString &text);
    // A paste went into the draft in the editor's place: the editor's cursor belongs here.
    void draftCursorAsked(int position);

private:
    friend class NotesList;
    friend class NotePaste;

    struct Loaded {
        std::vector<NoteRecord> notes;
        // The file bytes of `notes`.
        qint64 bytes = 2;
        QString setAside;
        bool writable = true;
    };
    enum class Written { written, tooLarge, diskFull, failed };
    // Puts `text` (of `bytes` file bytes) in place of [from, to) of the note's title or body, in
    // the draft when the note is open; commits it without measuring the whole note again. `joined`,
    // when not null, is that result already made (with `text` a view into it). Where the pasted text
    // ends.
    qsizetype placePaste(NoteRecord &note, bool title, qsizetype from, qsizetype to, QStringView text, qint64 bytes, bool cut,
                         QString joined = {});
    // Reads, decodes and repairs the file, or moves it aside; touches nothing of a store.
    [[nodiscard]] static Loaded read(const QString &path, qint64 asideSeconds);
    // Encodes the notes and replaces the file with them; touches nothing of a store.
    [[nodiscard]] static Written writeFile(const QString &path, const std::vector<NoteRecord> &notes);
    void take(Loaded loaded);
    void startWrite(std::vector<NoteRecord> notes);
    void finishWrite();
    void wrote(Written written);
    // How much of a body the editor holds when it is opened.
    [[nodiscard]] static qsizetype shownLength(const QString &body);
    // Cuts what the draft adds to the note edited so that, with the others and written at `now`, it
    // fits in the file.
    void fitDraft(const NoteRecord &note, double now);
    void setNotice(const QString &notice);
    void setSaveNotice(const QString &notice);
    // Arms the next try of a failed write, and lengthens the one after.
    void retryLater();
    void closeEditor();
    // Keeps the memory of a long draft no longer referenced, for the next one.
    void recycle(QString text);
    void removeId(const QUuid &id);
    void persist(bool now);
    void write();
    static QCoro::Task<> writeAfter(QPointer<NotesStore> self, Clock &clock, Millis delay, CancelToken token);

    QString m_path;
    Clock &m_clock;
    NotesList m_list{*this};
    std::vector<NoteRecord> m_notes;
    // After the notes: it counts them when it is made.
    NotePairs m_pairs{m_list};
    std::optional<QUuid> m_editingID;
    QString m_draftTitle;
    QString m_draft;
    QString m_setAside;
    QString m_notice;
    // Why the notes are not saved, while a failed write is not yet made again successfully.
    QString m_saveNotice;
    // The file's bytes for the notes in memory.
    qint64 m_bytes = 2;
    // How many units at the start of `m_draft` the editor holds.
    qsizetype m_shown = 0;
    // Whether the draft after `m_shown` is the edited note's body after `m_noteShown`.
    bool m_sharesRest = false;
    qsizetype m_noteShown = 0;
    // Memory of an earlier draft of a long note, for the next keystroke's.
    QString m_spare;
    bool m_loading = false;
    QFuture<Loaded> m_load;
    QFutureWatcher<Loaded> m_loadWatcher;
    // What was done while the file was being read, for the notes read.
    bool m_clearLoaded = false;
    QSet<QUuid> m_dropLoaded;
    bool m_writeLoaded = false;
    bool m_writing = false;
    QFuture<Written> m_write;
    QFutureWatcher<Written> m_writeWatcher;
    // The latest notes to write once the running write ends.
    std::optional<std::vector<NoteRecord>> m_queued;
    bool m_writable = true;
    bool m_pending = false;
    // The last write failed: the notes in memory are still to be written.
    bool m_failed = false;
    Millis m_retry = retryFirst;
    // The debounce of typing or the retry of a failed write, whichever is armed.
    CancelSlot m_persist;
    // Last, so that it goes first: no paste lands in a store partly gone.
    NotePaste m_paste{*this};
};

} // namespace tavrenhold
