#pragma once

#include "platform/Pasteboard.h"
#include "XcbConnection.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

namespace tavrenhold::platform::x11 {

class SelectionOwnerWatch;

// The X11 CLIPBOARD. Every new owner raises the change count. Reads go over our own xcb connection
// and never wait on the owner: TARGETS first, then image/tiff, image/png or text, each converted
// with the time stamp of the owner's claim, INCR transfers included. An owner slowed down (a busy
// machine starves every process alike) is waited for in rounds: the first allows a second between
// two answers and five in all, each further one twice as much, for as long as the same claim holds
// the clipboard. A read that outlasts the last round, whose owner changes after its first round, or
// that grows past the size bound gives nothing. The request is never sent again: the owner still
// has it, and an owner busy with a transfer (xclip during INCR) would swallow a second one. Writes
// go through Qt's clipboard, whose window then owns the selection.
//
// The same reader serves pastes (`readText`): another selection (PRIMARY, for a middle click), text
// only, handed over as the owner sent it so that a large one is decoded off the GUI thread. A text
// read asked for while another reader of the process reads the same claim of the same selection
// takes that read's text instead of asking the owner again: an owner busy with one transfer may
// never answer a second requestor (xclip during INCR), and the clipboard is then read once.
class X11Pasteboard final : public Pasteboard {
    Q_OBJECT

public:
    // The most bytes one read takes from an owner.
    static constexpr qsizetype maxBytes = 64 * 1024 * 1024;
    // The first round's wait for the owner's next answer, and its length in all; each further round
    // doubles both.
    static constexpr int firstStallMs = 1000;
    static constexpr qint64 firstTotalMs = 5000;
    // The rounds one claim is waited for at most: the last allows 8 s between answers and 40 s in all.
    static constexpr int rounds = 4;

    // Why a read gave nothing.
    enum class Miss { nothingOffered, unanswered, replaced, tooLarge, busy };
    // Text as its owner sent it, in the parts it came in: UTF-8, or Latin-1 for STRING.
    struct RawText {
        QByteArrayList parts;
        bool latin1 = false;
    };
    using RawTextDone = std::function<void(std::optional<RawText>, Miss)>;

    explicit X11Pasteboard(QObject *parent = nullptr);
    // Reads and follows `selection` ("CLIPBOARD" or "PRIMARY").
    X11Pasteboard(std::shared_ptr<XcbConnection> connection, QObject *parent, const char *selection = "CLIPBOARD");
    ~X11Pasteboard() override;

    // Reads only the text, in the same rounds as read(), and hands it over undecoded; `done` runs
    // later on the main thread, once, with the text or why there is none.
    void readText(RawTextDone done);

    qint64 changeCount() const override { return m_changeCount; }
    bool ownsClipboard() const override;
    void read(ReadDone done) override;
    void write(const PasteboardWrite &content) override;

private:
    enum class Stage { idle, targets, data, incremental };
    enum class Want { tiff, png, text };
    struct Candidate {
        Want want;
        xcb_atom_t target;
    };

    void onEvent(const xcb_generic_event_t *event);
    void onSelectionNotify(const xcb_selection_notify_event_t *event);
    void onTargets(bool refused);
    void nextCandidate();
    void onData(QByteArrayList parts);
    void onChunk();
    [[nodiscard]] bool isBytes(const xcb_get_property_reply_t &reply) const;
    // The owner kept the read waiting past its round: another round while the claim holds and
    // rounds are left, else nothing.
    void outwaited();
    void finish(std::optional<PasteboardContent> content, Miss miss = Miss::nothingOffered);
    void start();
    void convert(xcb_atom_t target);
    [[nodiscard]] int stallMs() const { return firstStallMs << m_round; }
    [[nodiscard]] qint64 totalMs() const { return firstTotalMs << m_round; }
    [[nodiscard]] QStringList atomNames(const xcb_atom_t *atoms, int count);
    Reply<xcb_get_property_reply_t> takeProperty();

    // Another reader's read of the same claim under way, to take the text of; none when there is none.
    [[nodiscard]] X11Pasteboard *readingSameClaim() const;
    void handFollowers(const std::optional<PasteboardContent> &content, Miss miss);

    std::shared_ptr<XcbConnection> m_connection;
    std::unique_ptr<SelectionOwnerWatch> m_watch;
    int m_listener = 0;
    qint64 m_changeCount = 0;
    xcb_timestamp_t m_timestamp = XCB_CURRENT_TIME;
    xcb_window_t m_ownWindow = XCB_WINDOW_NONE;
    // Claims made by write() not yet seen, and the change that the last one seen made.
    int m_ownClaimsPending = 0;
    qint64 m_ownChange = -1;

    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_targetsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_incrAtom = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_utf8Atom = XCB_ATOM_NONE;

    // The read in progress.
    Stage m_stage = Stage::idle;
    ReadDone m_done;
    RawTextDone m_textDone;
    // Text only, kept as sent.
    bool m_textOnly = false;
    // The text of the read, as sent.
    std::optional<RawText> m_raw;
    // Text reads of other readers waiting for this read.
    struct Follower {
        QPointer<X11Pasteboard> reader;
        RawTextDone done;
    };
    std::vector<Follower> m_followers;
    xcb_timestamp_t m_readTimestamp = XCB_CURRENT_TIME;
    // The change (the claim) being read, and the round of waiting it is in, from 0.
    qint64 m_readChange = 0;
    int m_round = 0;
    PasteboardContent m_content;
    std::vector<Candidate> m_candidates;
    QByteArrayList m_incremental;
    qsizetype m_incrementalBytes = 0;
    // A part's arrival is handled on the loop's next turn.
    bool m_chunkPosted = false;
    QTimer m_stall;
    QElapsedTimer m_started;
};

} // namespace tavrenhold::platform::x11
