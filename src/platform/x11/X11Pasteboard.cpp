#include "X11Pasteboard.h"

#include "SelectionOwnerWatch.h"
#include "platform/Logging.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>

namespace tavrenhold::platform::x11 {

namespace {
constexpr uint32_t targetsBytes = 64 * 1024;

// Every reader of the process, on the main thread.
std::vector<X11Pasteboard *> &readers()
{
    static std::vector<X11Pasteboard *> all;
    return all;
}

bool looksLikePng(const QByteArray &bytes) { return bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")); }

bool looksLikeTiff(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}
} // namespace

X11Pasteboard::X11Pasteboard(QObject *parent)
    : X11Pasteboard(XcbConnection::appIsOnX11() ? XcbConnection::shared() : nullptr, parent)
{
}

X11Pasteboard::X11Pasteboard(std::shared_ptr<XcbConnection> connection, QObject *parent, const char *selection)
    : Pasteboard(parent), m_connection(std::move(connection))
{
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, &X11Pasteboard::outwaited);
    readers().push_back(this);
    if (!m_connection || !m_connection->isValid())
        return;
    m_connection->internAtoms({selection, "TARGETS", "INCR", "UTF8_STRING", "_TAVRENHOLD_CLIPBOARD_DATA"});
    m_selection = m_connection->atom(selection);
    m_targetsAtom = m_connection->atom("TARGETS");
    m_incrAtom = m_connection->atom("INCR");
    m_utf8Atom = m_connection->atom("UTF8_STRING");
    m_property = m_connection->atom("_TAVRENHOLD_CLIPBOARD_DATA");
    auto watch = std::make_unique<SelectionOwnerWatch>(m_connection, m_selection);
    if (!watch->isValid())
        return;
    m_watch = std::move(watch);
    connect(m_watch.get(), &SelectionOwnerWatch::ownerChanged, this, [this](xcb_window_t owner, xcb_timestamp_t timestamp) {
        m_timestamp = timestamp;
        ++m_changeCount;
        // The claim our write() made, seen in order; a later claim by the same window (a
        // copy from one of the program's own text fields) is a change like any other.
        if (m_ownClaimsPending > 0 && owner == m_ownWindow && owner != XCB_WINDOW_NONE) {
            --m_ownClaimsPending;
            m_ownChange = m_changeCount;
        }
        // A claim already waited for past its first round is not waited for once it is gone.
        if (m_stage != Stage::idle && m_round > 0) {
            qCDebug(lcPlatform, "clipboard read dropped: a new copy replaced the one being read");
            finish(std::nullopt, Miss::replaced);
        }
        Q_EMIT changed();
    });
    m_listener = m_connection->addListener([this](const xcb_generic_event_t *event) { onEvent(event); });
}

X11Pasteboard::~X11Pasteboard()
{
    std::erase(readers(), this);
    if (m_listener)
        m_connection->removeListener(m_listener);
    // Reads that waited for this one end without its text.
    for (Follower &follower : std::exchange(m_followers, {})) {
        if (follower.reader)
            QMetaObject::invokeMethod(
                follower.reader.data(), [done = std::move(follower.done)] { done(std::nullopt, Miss::unanswered); },
                Qt::QueuedConnection);
    }
}

X11Pasteboard *X11Pasteboard::readingSameClaim() const
{
    for (X11Pasteboard *other : readers()) {
        if (other != this && other->m_connection == m_connection && other->m_selection == m_selection
            && other->m_stage != Stage::idle && other->m_watch && m_watch && other->m_readChange == other->m_changeCount
            && other->m_watch->owner() == m_watch->owner())
            return other;
    }
    return nullptr;
}

bool X11Pasteboard::ownsClipboard() const
{
    return m_watch && m_ownWindow != XCB_WINDOW_NONE && m_watch->owner() == m_ownWindow && m_ownChange == m_changeCount;
}

void X11Pasteboard::read(ReadDone done)
{
    if (m_stage != Stage::idle || !m_watch || m_watch->owner() == XCB_WINDOW_NONE) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    m_done = std::move(done);
    m_textOnly = false;
    start();
}

void X11Pasteboard::readText(RawTextDone done)
{
    if (m_stage != Stage::idle || !m_watch || m_watch->owner() == XCB_WINDOW_NONE) {
        const Miss miss = m_stage != Stage::idle ? Miss::busy : Miss::nothingOffered;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), miss] { done(std::nullopt, miss); }, Qt::QueuedConnection);
        return;
    }
    if (X11Pasteboard *other = readingSameClaim()) {
        qCDebug(lcPlatform, "clipboard text taken from a read of the same copy under way");
        other->m_followers.push_back({QPointer(this), std::move(done)});
        return;
    }
    m_textDone = std::move(done);
    m_textOnly = true;
    start();
}

void X11Pasteboard::start()
{
    m_content = {};
    m_raw.reset();
    m_candidates.clear();
    m_incremental.clear();
    m_readTimestamp = m_timestamp;
    m_readChange = m_changeCount;
    m_round = 0;
    m_stall.setInterval(stallMs());
    m_started.start();
    m_stage = Stage::targets;
    convert(m_targetsAtom);
}

void X11Pasteboard::write(const PasteboardWrite &content)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *mime = new QMimeData;
    for (const auto &[type, bytes] : content.data)
        mime->setData(type, bytes);
    if (content.text)
        mime->setText(*content.text);
    clipboard->setMimeData(mime);
    // Qt has claimed the selection by now; remember its window to know our own content later.
    if (m_watch && m_connection->isValid()) {
        xcb_connection_t *c = m_connection->get();
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
        if (reply && reply->owner != XCB_WINDOW_NONE) {
            m_ownWindow = reply->owner;
            ++m_ownClaimsPending;
        }
    }
}

void X11Pasteboard::convert(xcb_atom_t target)
{
    // Any earlier answer left on our property would be taken for this one.
    xcb_delete_property(m_connection->get(), m_watch->window(), m_property);
    xcb_convert_selection(m_connection->get(), m_watch->window(), m_selection, target, m_property, m_readTimestamp);
    m_connection->flush();
    m_stall.start();
}

void X11Pasteboard::outwaited()
{
    if (m_stage == Stage::idle)
        return;
    if (m_round + 1 >= rounds || m_changeCount != m_readChange || !m_watch || m_watch->owner() == XCB_WINDOW_NONE) {
        qCDebug(lcPlatform, "clipboard read dropped: the owner kept it waiting for %lld ms", qlonglong(m_started.elapsed()));
        finish(std::nullopt, m_changeCount != m_readChange ? Miss::replaced : Miss::unanswered);
        return;
    }
    ++m_round;
    qCDebug(lcPlatform, "clipboard owner slow (%lld ms so far, %lld bytes): waiting for round %d",
            qlonglong(m_started.elapsed()), qlonglong(m_incrementalBytes), m_round + 1);
    m_stall.setInterval(stallMs());
    m_stall.start();
}

void X11Pasteboard::onEvent(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: onSelectionNotify(reinterpret_cast<const xcb_selection_notify_event_t *>(event)); break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // Taken from the loop's next turn, not from inside this dispatch: taking a part lets the owner
        // send the next at once, whose event a dispatch would then hand out too, so a whole transfer
        // of megabytes would run without the loop (its timers, its drawing) getting a turn.
        if (m_stage == Stage::incremental && e->window == m_watch->window() && e->atom == m_property
            && e->state == XCB_PROPERTY_NEW_VALUE && !std::exchange(m_chunkPosted, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_chunkPosted = false;
                    if (m_stage == Stage::incremental)
                        onChunk();
                },
                Qt::QueuedConnection);
        break;
    }
    default: break;
    }
}

Reply<xcb_get_property_reply_t> X11Pasteboard::takeProperty()
{
    xcb_connection_t *c = m_connection->get();
    // One more word than allowed, to tell a value that is too long; deleting tells an INCR sender
    // to go on.
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 1, m_watch->window(), m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(maxBytes / 4 + 1)),
        nullptr));
}

void X11Pasteboard::onSelectionNotify(const xcb_selection_notify_event_t *event)
{
    if (m_stage != Stage::targets && m_stage != Stage::data)
        return;
    if (event->requestor != m_watch->window() || event->selection != m_selection || event->time != m_readTimestamp)
        return;
    // A refusal has no property. Owners differ in the target they name in it: the one asked for,
    // or None (a Qt source); either answers the conversion in progress.
    const bool refused = event->property == XCB_ATOM_NONE;
    const xcb_atom_t asked = m_stage == Stage::targets ? m_targetsAtom
                             : m_candidates.empty()    ? XCB_ATOM_NONE
                                                       : m_candidates.front().target;
    if (asked == XCB_ATOM_NONE || (event->target != asked && !(refused && event->target == XCB_ATOM_NONE)))
        return;
    if (m_stage == Stage::targets) {
        onTargets(refused);
        return;
    }
    if (refused) {
        m_candidates.erase(m_candidates.begin());
        nextCandidate();
        return;
    }
    auto reply = takeProperty();
    if (!reply) {
        finish(std::nullopt);
        return;
    }
    if (reply->type == m_incrAtom) {
        m_stage = Stage::incremental;
        m_incremental.clear();
        m_incrementalBytes = 0;
        m_stall.start();
        return;
    }
    if (reply->bytes_after > 0) {
        qCDebug(lcPlatform, "clipboard read dropped: larger than %lld bytes", qlonglong(maxBytes));
        finish(std::nullopt, Miss::tooLarge); // larger than we take
        return;
    }
    if (!isBytes(*reply)) {
        m_candidates.erase(m_candidates.begin());
        nextCandidate();
        return;
    }
    onData({QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()))});
}

QStringList X11Pasteboard::atomNames(const xcb_atom_t *atoms, int count)
{
    xcb_connection_t *c = m_connection->get();
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_atom_name(c, atoms[i]));
    QStringList names;
    for (auto cookie : cookies) {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (reply)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

void X11Pasteboard::onTargets(bool refused)
{
    std::vector<xcb_atom_t> offered;
    if (!refused) {
        auto reply = takeProperty();
        if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
            const int count = std::min<int>(xcb_get_property_value_length(reply.get()), int(targetsBytes)) / 4;
            offered.assign(atoms, atoms + count);
        }
    }
    m_content.types = atomNames(offered.data(), int(offered.size()));
    const auto offers = [&](const char *name) { return m_content.types.contains(QLatin1String(name)); };
    m_candidates.clear();
    if (offers("image/tiff") && !m_textOnly)
        m_candidates.push_back({Want::tiff, m_connection->atom("image/tiff")});
    if (offers("image/png") && !m_textOnly)
        m_candidates.push_back({Want::png, m_connection->atom("image/png")});
    if (offered.empty() || offers("UTF8_STRING"))
        m_candidates.push_back({Want::text, m_utf8Atom});
    else if (offers("text/plain;charset=utf-8"))
        m_candidates.push_back({Want::text, m_connection->atom("text/plain;charset=utf-8")});
    else if (offers("STRING"))
        m_candidates.push_back({Want::text, XCB_ATOM_STRING});
    m_stage = Stage::data;
    nextCandidate();
}

void X11Pasteboard::nextCandidate()
{
    // An image ends the read; text is wanted only when no image came.
    if (m_candidates.empty() || (m_candidates.front().want == Want::text && (m_content.tiff || m_content.png))) {
        finish(m_content);
        return;
    }
    m_stage = Stage::data;
    convert(m_candidates.front().target);
}

void X11Pasteboard::onData(QByteArrayList parts)
{
    const Candidate current = m_candidates.front();
    m_candidates.erase(m_candidates.begin());
    // Text is kept in the parts it came in (a paste joins them on a worker); the history's text and
    // pictures are joined here.
    const auto joined = [&parts] {
        if (parts.size() == 1)
            return parts.front();
        QByteArray bytes;
        qsizetype size = 0;
        for (const QByteArray &part : parts)
            size += part.size();
        bytes.reserve(size);
        for (const QByteArray &part : parts)
            bytes.append(part);
        return bytes;
    };
    const bool empty = std::all_of(parts.cbegin(), parts.cend(), [](const QByteArray &part) { return part.isEmpty(); });
    if (!empty && current.want == Want::text) {
        const bool latin1 = current.target == XCB_ATOM_STRING;
        if (!m_textOnly) {
            const QByteArray bytes = joined();
            m_content.text = latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        }
        m_raw = RawText{std::move(parts), latin1};
    } else if (!empty) {
        const QByteArray bytes = joined();
        // An image answer must carry its format's signature: an owner that changed between offering
        // a picture and answering (xclip answers every target with what it holds) sends other bytes,
        // which are passed over rather than kept as a picture.
        const bool wrongImage =
            (current.want == Want::tiff && !looksLikeTiff(bytes)) || (current.want == Want::png && !looksLikePng(bytes));
        if (!wrongImage) {
            (current.want == Want::tiff ? m_content.tiff : m_content.png) = bytes;
            finish(m_content);
            return;
        }
    }
    nextCandidate();
}

bool X11Pasteboard::isBytes(const xcb_get_property_reply_t &reply) const
{
    // Text and pictures come as 8-bit data; text also names a text type (the one asked for,
    // UTF8_STRING or STRING), so numbers or atoms offered under a text target are not taken as text.
    if (reply.format != 8 || m_candidates.empty())
        return false;
    const Candidate &current = m_candidates.front();
    return current.want != Want::text || reply.type == current.target || reply.type == m_utf8Atom
           || reply.type == XCB_ATOM_STRING;
}

void X11Pasteboard::onChunk()
{
    if (m_started.elapsed() > totalMs()) {
        outwaited();
        if (m_stage == Stage::idle)
            return;
    }
    auto reply = takeProperty();
    if (!reply) {
        finish(std::nullopt);
        return;
    }
    const qsizetype length = qsizetype(xcb_get_property_value_length(reply.get())) * (reply->format / 8);
    if (length == 0) {
        // The last, empty part.
        m_stage = Stage::data;
        m_incrementalBytes = 0;
        onData(std::exchange(m_incremental, {}));
        return;
    }
    if (reply->bytes_after > 0 || m_incrementalBytes + length > maxBytes || !isBytes(*reply)) {
        qCDebug(lcPlatform, "clipboard read dropped: %s", isBytes(*reply) ? "larger than we take" : "parts of another type");
        finish(std::nullopt, isBytes(*reply) ? Miss::tooLarge : Miss::nothingOffered);
        return;
    }
    // Kept as it came: appending to one buffer would copy all taken so far at each growth.
    m_incremental.append(QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length));
    m_incrementalBytes += length;
    m_stall.start();
}

void X11Pasteboard::finish(std::optional<PasteboardContent> content, Miss miss)
{
    if (m_stage == Stage::idle)
        return;
    m_stall.stop();
    m_stage = Stage::idle;
    m_candidates.clear();
    m_incremental.clear();
    handFollowers(content, miss);
    if (auto done = std::exchange(m_textDone, {})) {
        std::optional<RawText> raw = std::exchange(m_raw, std::nullopt);
        done(content ? std::move(raw) : std::nullopt, content && !raw ? Miss::nothingOffered : miss);
        return;
    }
    m_raw.reset();
    if (auto done = std::exchange(m_done, {}))
        done(std::move(content));
}

void X11Pasteboard::handFollowers(const std::optional<PasteboardContent> &content, Miss miss)
{
    for (Follower &follower : std::exchange(m_followers, {})) {
        if (!follower.reader)
            continue;
        X11Pasteboard *reader = follower.reader.data();
        // A read that found a picture did not ask for the text: the follower asks for it itself,
        // now that the owner is free.
        const bool askAgain = content && !m_raw && (content->tiff || content->png);
        QMetaObject::invokeMethod(
            reader,
            [reader, askAgain, raw = m_raw, miss = content && !m_raw ? Miss::nothingOffered : miss,
             done = std::move(follower.done)]() mutable {
                if (askAgain)
                    reader->readText(std::move(done));
                else
                    done(raw, miss);
            },
            Qt::QueuedConnection);
    }
}

} // namespace tavrenhold::platform::x11

namespace tavrenhold::platform {

std::unique_ptr<Pasteboard> Pasteboard::create(QObject *parent) { return std::make_unique<x11::X11Pasteboard>(parent); }

} // namespace tavrenhold::platform
