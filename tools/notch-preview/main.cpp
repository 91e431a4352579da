// notch-preview: draws the notch surface offscreen and writes it as a PNG, on a transparent
// background at one pixel per point, for a chosen phase, focused pane, theme and sample state.
//
//     notch-preview --phase expanded --pane music --theme light --out shot.png
//
// The panes are the product's own, over sample state made here (a playing track with a generated
// cover, installed players and refused automation as asked, optionally a running focus timer, AI
// usage vendors with made-up plans in any of the usage pane's looks). The
// run keeps its settings in a temporary folder and never reads or writes the user's.

#include "SampleState.h"

#include "app/NotchSettings.h"
#include "app/PanePreferences.h"
#include "clipboard/ClipboardPane.h"
#include "clipboard/ClipboardService.h"
#include "platform/FrontmostApplication.h"
#include "platform/Pasteboard.h"
#include "design/Appearance.h"
#include "design/ArtworkPalette.h"
#include "design/GradientWash.h"
#include "design/Motion.h"
#include "drop/DropPane.h"
#include "focus/FocusPane.h"
#include "music/MusicPane.h"
#include "music/OutputPickerModel.h"
#include "platform/AudioSystem.h"
#include "notes/NotesPane.h"
#include "platform/Defaults.h"
#include "platform/RuntimeFolder.h"
#include "shell/NotchShellModel.h"
#include "usage/UsagePane.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

// Pulls each module's QML plugin into this binary, so imports such as Tavrenhold.Design and the
// shell's views in resources resolve without a plugin folder.
Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_MusicPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_ClipboardPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_DropPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_UsagePlugin)

using namespace tavrenhold;

namespace {

// Room left around the surface, so the flares and corners show against the clear background.
constexpr int margin = 16;

// Prints the message on stderr with the tool's prefix and returns 2. Every failed check in main
// returns that value directly, so a usage or setup error exits 2 and success exits 0.
int fail(const QString &message)
{
    QTextStream(stderr) << "notch-preview: " << message << '\n';
    return 2;
}

// The room the open output picker takes below the surface.
constexpr int pickerRoom = 312;

// Depth-first walk: the item itself is checked before its children, and children in childItems()
// order. With a duplicate objectName, the first item met in that walk wins. Only child QQuickItems
// are reached, and nullptr means no match. The item passed in must not be null.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Runs the event loop for `ms`, so frames are drawn and queued work is done.
void spin(int ms)
{
    QEventLoop loop;
    // The timer's context is the loop, so quit reaches this loop and not an outer one. Until then
    // exec() keeps handling paint and posted events.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window as drawn, with real transparency: drawn once over black and once over white, the
// difference between the two is what the background shows through.
QImage grabTransparent(QQuickWindow &window)
{
    // Each clear colour gets 50 ms to be drawn before it is read back. RGB32 drops whatever alpha
    // the grab carries, keeping only the colours as composited over that background.
    window.setColor(Qt::black);
    spin(50);
    const QImage onBlack = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    window.setColor(Qt::white);
    spin(50);
    const QImage onWhite = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    // Restores the transparent clear colour that main gave the window.
    window.setColor(Qt::transparent);
    // A failed grab, or grabs of different sizes, give a null image, which main reports as nothing
    // drawn.
    if (onBlack.isNull() || onBlack.size() != onWhite.size())
        return {};
    // ARGB32 holds straight, not premultiplied, alpha, which matches the un-premultiplied values
    // written below.
    QImage out(onBlack.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto *b = reinterpret_cast<const QRgb *>(onBlack.constScanLine(y));
        const auto *w = reinterpret_cast<const QRgb *>(onWhite.constScanLine(y));
        auto *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Sums how far the white background raised each channel. A fully clear pixel gives 255
            // × 3 = 765 and an opaque one gives 0.
            const int through = (qRed(w[x]) - qRed(b[x])) + (qGreen(w[x]) - qGreen(b[x])) + (qBlue(w[x]) - qBlue(b[x]));
            // Alpha is 255 less the mean rise, rounded. With through 384: (384 + 1) / 3 = 128, so
            // alpha is 127. With 765: 766 / 3 = 255, so alpha is 0. The clamp keeps a negative
            // rise (white reading darker than black) from going past 255.
            const int alpha = std::clamp(255 - (through + 1) / 3, 0, 255);
            // Fully clear pixels are written as zero rather than dividing by an alpha of 0.
            if (alpha == 0) {
                o[x] = qRgba(0, 0, 0, 0);
                continue;
            }
            // Over black the colour is premultiplied by alpha: divide it out.
            const auto straight = [alpha](int c) { return std::clamp(c * 255 / alpha, 0, 255); };
            // Example: a red of 64 over black with alpha 127 becomes 64 × 255 / 127 = 128. The
            // clamp caps rounding overshoot at 255.
            o[x] = qRgba(straight(qRed(b[x])), straight(qGreen(b[x])), straight(qBlue(b[x])), alpha);
        }
    }
    return out;
}

} // namespace

// Order matters: the environment is set before the application exists, options are checked before
// anything is built, and the panes come before the shell model that points at them. The QML
// engine, window, grab and save come last.
int main(int argc, char **argv)
{
    tavrenhold::platform::settleRuntimeFolder();
    // Offscreen and at one pixel per point, whatever the environment says.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A caller may still pick the platform, but scaling is forced off and both scale-factor
    // variables cleared. That way the canvas size in points equals the PNG size in pixels. Qt
    // reads all of these when QGuiApplication is constructed.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // Text antialiased in grey on every scene graph, as the program draws it.
    if (qEnvironmentVariableIsEmpty("QSG_DISTANCEFIELD_ANTIALIASING"))
        qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");
    // Settings and caches of this run live in a folder of its own.
    QTemporaryDir home;
    // The temporary folder is declared before the application and every pane, so it is removed
    // only after all of them are gone. Without it the run cannot keep its settings apart, so it
    // stops.
    if (!home.isValid())
        return fail(QStringLiteral("cannot make a temporary folder"));
    // Each variable points at a subfolder named after itself, e.g. XDG_DATA_HOME becomes
    // <temp>/XDG_DATA_HOME. The clipboard folder further down is spelled out with that same path,
    // so the two must agree.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());

    // Built only after the environment above is in place.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("notch-preview"));

    // Five options are bare flags: focus-timer, open-note, no-progress, opaque and picker. The
    // rest take a value, and those given a default fall back to it when absent.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the notch surface offscreen to a PNG."));
    parser.addHelpOption();
    const QCommandLineOption phaseOption(QStringLiteral("phase"), QStringLiteral("idle, proximity or expanded."),
                                         QStringLiteral("phase"), QStringLiteral("idle"));
    const QCommandLineOption paneOption(QStringLiteral("pane"),
                                        QStringLiteral("The focused pane: usage, music, clipboard, notes, drop or focus."),
                                        QStringLiteral("pane"), QStringLiteral("music"));
    const QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("light or dark (the open panel)."),
                                         QStringLiteral("theme"), QStringLiteral("dark"));
    const QCommandLineOption materialOption(QStringLiteral("material"), QStringLiteral("liquidGlass, gradient or solid."),
                                            QStringLiteral("material"), QStringLiteral("liquidGlass"));
    const QCommandLineOption wingsOption(QStringLiteral("collapsed-width"),
                                         QStringLiteral("compact (with wings) or notch (without)."), QStringLiteral("mode"),
                                         QStringLiteral("compact"));
    const QCommandLineOption heightOption(QStringLiteral("collapsed-height"), QStringLiteral("standard or notch."),
                                          QStringLiteral("mode"), QStringLiteral("standard"));
    const QCommandLineOption widthOption(QStringLiteral("expanded-width"), QStringLiteral("440 to 600 points."),
                                         QStringLiteral("points"), QStringLiteral("520"));
    const QCommandLineOption notchOption(QStringLiteral("notch"), QStringLiteral("The notch as WIDTHxHEIGHT points."),
                                         QStringLiteral("size"), QStringLiteral("200x32"));
    const QCommandLineOption musicOption(QStringLiteral("music"), QStringLiteral("playing, paused or none."),
                                         QStringLiteral("state"), QStringLiteral("playing"));
    const QCommandLineOption playersOption(QStringLiteral("players"),
                                           QStringLiteral("Installed players, comma-separated: spotify, appleMusic."),
                                           QStringLiteral("list"));
    const QCommandLineOption issueOption(QStringLiteral("issue"), QStringLiteral("denied: the player refused automation."),
                                         QStringLiteral("issue"));
    const QCommandLineOption titleOption(QStringLiteral("title"), QStringLiteral("The sample track's title."),
                                         QStringLiteral("text"));
    const QCommandLineOption focusOption(QStringLiteral("focus-timer"),
                                         QStringLiteral("A focus round is under way (its ring is pinned)."));
    const QCommandLineOption focusStateOption(
        QStringLiteral("focus-state"), QStringLiteral("Loads the focus timer's record from a file."), QStringLiteral("file"));
    const QCommandLineOption clipboardOption(QStringLiteral("clipboard"),
                                             QStringLiteral("Loads a copy of the clipboard history in this folder "
                                                            "(clipboard-history.json and clipboard-images)."),
                                             QStringLiteral("folder"));
    const QCommandLineOption notesOption(
        QStringLiteral("notes"), QStringLiteral("Loads a copy of a notes file into the Notes pane."), QStringLiteral("file"));
    const QCommandLineOption openNoteOption(QStringLiteral("open-note"),
                                            QStringLiteral("Opens the first note in the editor, as a click would."));
    const QCommandLineOption shelfOption(
        QStringLiteral("shelf"), QStringLiteral("Parks every entry of a folder on the drop shelf."), QStringLiteral("folder"));
    const QCommandLineOption noProgressOption(QStringLiteral("no-progress"),
                                              QStringLiteral("Turns the collapsed progress line off."));
    const QCommandLineOption opaqueOption(QStringLiteral("opaque"),
                                          QStringLiteral("Draws as without a compositor (no translucency)."));
    const QCommandLineOption pickerOption(QStringLiteral("picker"),
                                          QStringLiteral("Opens the Music pane's output picker, over the sound server "
                                                         "(PULSE_SERVER) and Avahi (TAVRENHOLD_AVAHI_BUS); with "
                                                         "--phase expanded --pane music."));
    const QCommandLineOption usageOption(QStringLiteral("usage"),
                                         QStringLiteral("The AI Usage pane: empty (no vendor), connected (sample "
                                                        "vendors), refreshing (a refresh under way) or error (a "
                                                        "vendor's session refused)."),
                                         QStringLiteral("look"), QStringLiteral("empty"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("file"));
    parser.addOptions({phaseOption,      paneOption,       themeOption,     materialOption, wingsOption,    heightOption,
                       widthOption,      notchOption,      musicOption,     playersOption,  issueOption,    titleOption,
                       focusOption,      focusStateOption, clipboardOption, notesOption,    openNoteOption, shelfOption,
                       noProgressOption, opaqueOption,     pickerOption,    usageOption,    outOption});
    // process() prints help and exits on --help or an unknown option, before any check below runs.
    parser.process(app);

    const QString out = parser.value(outOption);
    // --out has no default, so an empty value means it was not given.
    if (out.isEmpty())
        return fail(QStringLiteral("--out is required"));

    const QString phaseName = parser.value(phaseOption);
    // Idle is both the default and the starting value, so only the other two names need a branch.
    // Any other name fails.
    NotchPhase phase = NotchPhase::idle;
    if (phaseName == QLatin1String("proximity"))
        phase = NotchPhase::proximity;
    else if (phaseName == QLatin1String("expanded"))
        phase = NotchPhase::expanded;
    else if (phaseName != QLatin1String("idle"))
        return fail(QStringLiteral("unknown phase: ") + phaseName);

    const auto pane = paneFromRaw(parser.value(paneOption));
    if (!pane)
        return fail(QStringLiteral("unknown pane: ") + parser.value(paneOption));

    const QString themeName = parser.value(themeOption);
    const auto theme = themeModeFromRaw(themeName);
    // Automatic is refused because the preview draws one fixed theme: StillAppearance below gets a
    // plain dark-or-light flag.
    if (!theme || *theme == ThemeMode::automatic)
        return fail(QStringLiteral("unknown theme: ") + themeName);
    const auto material = materialModeFromRaw(parser.value(materialOption));
    if (!material)
        return fail(QStringLiteral("unknown material: ") + parser.value(materialOption));

    const QString wings = parser.value(wingsOption);
    if (wings != QLatin1String("compact") && wings != QLatin1String("notch"))
        return fail(QStringLiteral("unknown collapsed width: ") + wings);
    const QString heightMode = parser.value(heightOption);
    if (heightMode != QLatin1String("standard") && heightMode != QLatin1String("notch"))
        return fail(QStringLiteral("unknown collapsed height: ") + heightMode);
    bool widthOk = false;
    // Any number is taken as it parses, so "520.5" is accepted as well as "520". It goes to the
    // settings as given.
    const double expandedWidth = parser.value(widthOption).toDouble(&widthOk);
    if (!widthOk)
        return fail(QStringLiteral("not a width: ") + parser.value(widthOption));
    // "200x32" splits into width 200 and height 32. A value with no 'x', or with two, fails the
    // count check. A height of 0 is allowed, but the width must be positive.
    const QStringList notchParts = parser.value(notchOption).split(QLatin1Char('x'));
    bool notchOk = notchParts.size() == 2;
    NotchGeometry geometry;
    if (notchOk) {
        bool a = false, b = false;
        geometry.hardwareWidth = notchParts[0].toDouble(&a);
        geometry.hardwareHeight = notchParts[1].toDouble(&b);
        notchOk = a && b && geometry.hardwareWidth > 0 && geometry.hardwareHeight >= 0;
    }
    if (!notchOk)
        return fail(QStringLiteral("not a notch size: ") + parser.value(notchOption));
    const bool picker = parser.isSet(pickerOption);
    // The picker lives on the expanded Music pane, so any other phase or pane is refused up front
    // rather than failing later at the button search.
    if (picker && (phase != NotchPhase::expanded || *pane != PaneID::music))
        return fail(QStringLiteral("--picker needs --phase expanded --pane music"));
    const QString music = parser.value(musicOption);
    if (music != QLatin1String("playing") && music != QLatin1String("paused") && music != QLatin1String("none"))
        return fail(QStringLiteral("unknown music state: ") + music);
    QList<MusicPlayerOption> players;
    if (parser.isSet(playersOption)) {
        // Names are trimmed and blanks skipped, so "spotify, appleMusic," gives two players. A
        // player named twice is kept once, in first-given order.
        for (const QString &name : parser.value(playersOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto kind = playerKindFromRaw(name.trimmed());
            if (!kind)
                return fail(QStringLiteral("unknown player: ") + name);
            const MusicPlayerOption option = preview::SamplePublisher::option(*kind);
            if (!players.contains(option))
                players.append(option);
        }
    }
    const auto usageLook = preview::SampleUsage::lookFromRaw(parser.value(usageOption));
    if (!usageLook)
        return fail(QStringLiteral("unknown usage look: ") + parser.value(usageOption));
    const QString issue = parser.value(issueOption);
    // --issue has no default, so it is checked only when given, and denied is its one accepted
    // value.
    if (parser.isSet(issueOption) && issue != QLatin1String("denied"))
        return fail(QStringLiteral("unknown issue: ") + issue);

    // Settings of the run.
    platform::Defaults defaults(home.filePath(QStringLiteral("preview-defaults.json")));
    // NotchSettings, PanePreferences, the usage sample and the focus pane all share this one
    // Defaults object, backed by a file in the temporary folder.
    NotchSettings settings(defaults);
    settings.setCollapsedWidth(wings == QLatin1String("compact") ? CollapsedWidth::compact : CollapsedWidth::notch);
    settings.setCollapsedHeight(heightMode == QLatin1String("standard") ? CollapsedHeight::standard : CollapsedHeight::notch);
    settings.setExpandedWidth(expandedWidth);
    settings.setShowCollapsedProgress(!parser.isSet(noProgressOption));
    PanePreferences preferences(defaults);
    // The focused pane is stored under the shell model's own key before that model is constructed
    // with this same defaults object.
    defaults.set(NotchShellModel::focusedPaneKey, rawValue(*pane));
    // The appearance the views read is the shared one, over this run's own folder.
    Appearance::shared().setTheme(*theme);
    Appearance::shared().setMaterial(*material);
    // Stands for the desktop's appearance, fixed to the chosen theme. The Music pane, the shell
    // model and Motion are all given it.
    preview::StillAppearance desktop(*theme == ThemeMode::dark);

    // The panes, over sample state.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With none, the state is idle, so there is no track for the refusing player or the artwork
    // accent below.
    NowPlayingState playing =
        music == QLatin1String("none")
            ? NowPlayingState::idle()
            : preview::SamplePublisher::track(now, music == QLatin1String("playing"), parser.value(titleOption));
    // Refused automation names the player that refused: the track's, else the first installed one.
    if (parser.isSet(issueOption)) {
        // With a track whose player is set, that player's name is used. With no track player and
        // --players appleMusic,spotify, the Apple Music option's name is used. With neither,
        // Spotify's display name is used.
        const QString refusing = playing.player      ? playing.player->name
                                 : players.isEmpty() ? displayName(PlayerKind::spotify)
                                                     : players.front().name;
        playing.issue = NowPlayingIssue::automationDenied(refusing);
    }
    // With the picker, the pane's outputs are the sound server's; otherwise there is none.
    const std::unique_ptr<platform::AudioSystem> audio =
        picker ? platform::AudioSystem::makePulse() : platform::AudioSystem::makeNeutral();
    // audio is declared before the pane, so it outlives musicPane, which is given only its raw
    // pointer.
    MusicPane musicPane(new preview::SamplePublisher(playing, players), Clock::system(), &desktop, audio.get());
    // The clipboard history: a copy of the one given, in this run's own data folder; the clipboard
    // itself is not watched.
    const QString clipboardFolder = home.filePath(QStringLiteral("XDG_DATA_HOME/app.tavrenhold"));
    // The copies are best effort: their results are ignored, so a missing history file or images
    // folder just leaves less to show.
    if (parser.isSet(clipboardOption)) {
        const QDir source(parser.value(clipboardOption));
        // mkpath also creates the app.tavrenhold folder, so the history file has a place to be
        // copied into.
        QDir().mkpath(clipboardFolder + QStringLiteral("/clipboard-images"));
        QFile::copy(source.filePath(QStringLiteral("clipboard-history.json")),
                    clipboardFolder + QStringLiteral("/clipboard-history.json"));
        const QDir images(source.filePath(QStringLiteral("clipboard-images")));
        for (const QString &name : images.entryList(QDir::Files))
            QFile::copy(images.filePath(name), clipboardFolder + QStringLiteral("/clipboard-images/") + name);
    }
    const auto pasteboard = platform::Pasteboard::create();
    const auto frontmost = platform::FrontmostApplication::create();
    // The AI Usage pane over sample vendors, settled in its look before the shell measures it.
    preview::SampleUsage usageSample(*usageLook, defaults, *pasteboard);
    // Settled before UsagePane and the shell are built, so the shell measures the pane in its
    // final look. A sample that does not settle ends the run.
    if (!usageSample.settle())
        return fail(QStringLiteral("the sample usage vendors did not settle"));
    UsagePane usage(usageSample.store());
    ClipboardService clipboardService(*pasteboard, *frontmost, clipboardFolder, Clock::system());
    ClipboardPane clipboard(clipboardService);
    // The notes are a copy in this run's folder: the given file is never written.
    const QString notesPath = home.filePath(QStringLiteral("notes.json"));
    // QFile::copy fails on a missing or unreadable source, which stops the run. Without --notes no
    // copy is made, and the store is opened on the path in the temporary folder.
    if (parser.isSet(notesOption) && !QFile::copy(parser.value(notesOption), notesPath))
        return fail(QStringLiteral("cannot read the notes file: ") + parser.value(notesOption));
    NotesPane notes(std::make_unique<NotesStore>(notesPath, Clock::system()));
    // With no notes, --open-note does nothing rather than failing. Otherwise the first note's id
    // becomes the editing one, and its title and body fill the drafts.
    if (parser.isSet(openNoteOption) && !notes.store()->notes().empty()) {
        const NoteRecord &first = notes.store()->notes().front();
        notes.store()->setEditingID(first.id);
        notes.store()->setDraftTitle(first.title);
        notes.store()->setDraft(first.body);
    }
    DropPane drop(home.filePath(QStringLiteral("DropShelf")), Clock::system());
    if (parser.isSet(shelfOption)) {
        const QDir folder(parser.value(shelfOption));
        if (!folder.exists())
            return fail(QStringLiteral("no such folder: ") + folder.path());
        QList<QUrl> urls;
        // Files and folders alike are taken, in name order. Hidden entries are left out because
        // QDir::Hidden is not in the filter. An empty folder ingests an empty list.
        const QStringList names = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            urls.append(QUrl::fromLocalFile(folder.absoluteFilePath(name)));
        drop.ingest(urls);
    }
    // A focus record file wins when both options are given. At most 1 << 20 = 1,048,576 bytes of
    // it are stored raw under the focus pane's key.
    if (parser.isSet(focusStateOption)) {
        QFile record(parser.value(focusStateOption));
        if (!record.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the focus record: ") + record.fileName());
        defaults.setData(FocusPane::defaultsKey, record.read(1 << 20));
    } else if (parser.isSet(focusOption)) {
        // A 25-minute work round that started 9 minutes ago.
        PomodoroState running;
        // The round starts at now minus 540 seconds, so a pane reading it on the system clock
        // finds it 9 minutes in. If encoding yields nothing, an empty value is stored.
        running.toggle(referenceSeconds(now.addSecs(-9 * 60)));
        defaults.setData(FocusPane::defaultsKey, encodePomodoro(running).value_or(QByteArray()));
    }
    // Made only after any focus record is in the defaults object it is given.
    auto focus = std::make_unique<FocusPane>(defaults, Clock::system());
    // The shared wash takes its accent from the sample cover only when a track with artwork
    // exists.
    if (playing.track && playing.track->artwork)
        GradientWash::shared().setAccent(ArtworkPalette::accent(playing.track->artwork->bytes));

    // The model holds pointers to the panes, which are all declared earlier and so outlive it.
    NotchShellModel model({&usage, &musicPane, &clipboard, &notes, &drop, focus.get()}, geometry, defaults, settings,
                          preferences, desktop);
    model.start();
    model.setPhase(phase);
    // land() is called only for the expanded phase. The other phases just get setPhase.
    if (phase == NotchPhase::expanded)
        model.land(*pane);

    QQmlEngine engine;
    // Modules compiled into resources sit under qrc:/, so that root is searched for imports.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Motion holds still here, so the picture shows every view where it comes to rest.
    {
        // A throwaway component imports the design module, so its Motion singleton exists before
        // the root view is made. The probe object is deleted at the block's end, while the
        // singleton stays with the engine.
        QQmlComponent imports(&engine);
        imports.setData("import Tavrenhold.Design\nimport QtQml\nQtObject {}", QUrl());
        std::unique_ptr<QObject> probe(imports.create());
        auto *motion = engine.singletonInstance<MotionTokens *>(qmlTypeId("Tavrenhold.Design", 1, 0, "Motion"));
        if (!motion)
            return fail(QStringLiteral("the design module did not load"));
        motion->setAppearance(desktop);
    }

    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tavrenhold/Shell/qml/NotchRootView.qml")));
    // model and composited are set as initial properties, so they are in place before the view's
    // bindings first run. --opaque turns composited off.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)},
                                               {QStringLiteral("composited"), !parser.isSet(opaqueOption)}}));
    auto *root = qobject_cast<QQuickItem *>(object.get());
    // errorString carries the QML load errors when creation fails; a root that is not an item also
    // ends here.
    if (!root)
        return fail(component.errorString());

    QQuickWindow window;
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setColor(Qt::transparent);
    // Width is the wider of surface and notch, rounded up, plus a margin on each side. A 520-point
    // surface over a 200-point notch gives 520 + 32 = 552. Height is the surface plus one margin,
    // plus 312 more with the picker open.
    const QSize canvas(int(std::ceil(std::max(model.surfaceWidth(), model.hardwareWidth()))) + 2 * margin,
                       int(std::ceil(model.surfaceHeight())) + margin + (picker ? pickerRoom : 0));
    window.setGeometry(QRect(QPoint(0, 0), canvas));
    root->setParentItem(window.contentItem());
    root->setSize(canvas);
    window.show();
    // The first 200 ms lets the scene lay out and draw. Then the view's travel object, if it has
    // one, is asked to remeasure with sizes now known, and another 200 ms lets that settle.
    spin(200);
    if (auto *travel = root->property("travel").value<QObject *>())
        QMetaObject::invokeMethod(travel, "remeasure");
    spin(200);
    if (picker) {
        // The button is found by objectName. Its model property must hold an OutputPickerModel, or
        // the run fails.
        QQuickItem *button = findItem(root, QStringLiteral("musicOutputButton"));
        auto *pickerModel = button ? button->property("model").value<OutputPickerModel *>() : nullptr;
        if (!pickerModel)
            return fail(QStringLiteral("the Music pane shows no output button"));
        // The server and the receivers have a moment to answer, as a click would give them.
        spin(1200);
        // Toggling opens the picker, and 300 ms lets it draw before the grab.
        pickerModel->toggle();
        spin(300);
    }

    const QImage picture = grabTransparent(window);
    // The root is detached and destroyed while the window still exists; otherwise the window,
    // declared after object, would go first with root still attached to its content item.
    root->setParentItem(nullptr);
    object.reset();
    if (picture.isNull())
        return fail(QStringLiteral("nothing was drawn"));
    if (!picture.save(out, "PNG"))
        return fail(QStringLiteral("cannot write ") + out);
    // On success, the path and the PNG's size in pixels go to stdout.
    QTextStream(stdout) << out << ": " << picture.width() << 'x' << picture.height() << '\n';
    return 0;
}
