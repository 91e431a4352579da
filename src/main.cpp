// Tavrenhold: a live surface at the top centre of the screen.

#include "app/AppDelegate.h"
#include "app/LoginItem.h"
#include "app/NotchSettings.h"
#include "app/PanePreferences.h"
#include "app/SettingsWindowController.h"
#include "base/FlushAtExit.h"
#include "base/SharedInstance.h"
#include "clipboard/ClipboardPane.h"
#include "clipboard/ClipboardService.h"
#include "design/Appearance.h"
#include "design/ArtworkCache.h"
#include "design/GradientWash.h"
#include "drop/DropPane.h"
#include "focus/FocusPane.h"
#include "music/MusicPane.h"
#include "notes/NotesPane.h"
#include "nowplaying/AdapterChild.h"
#include "nowplaying/AdapterStream.h"
#include "nowplaying/AppNameCache.h"
#include "nowplaying/AppleEventRunner.h"
#include "nowplaying/AppleScriptSource.h"
#include "nowplaying/NowPlayingCoordinator.h"
#include "nowplaying/PlayerBroadcast.h"
#include "nowplaying/PlayerCatalog.h"
#include "nowplaying/SystemNowPlayingSource.h"
#include "platform/AudioSystem.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/DragPasteboard.h"
#include "platform/FrontmostApplication.h"
#include "platform/FullScreenProbe.h"
#include "platform/LoginService.h"
#include "platform/MprisScriptHost.h"
#include "platform/PanelWindowSystem.h"
#include "platform/PasteReader.h"
#include "platform/Pasteboard.h"
#include "platform/PointerMonitor.h"
#include "platform/PortalAppearance.h"
#include "platform/RuntimeFolder.h"
#include "platform/SceneBackend.h"
#include "platform/SecretStore.h"
#include "platform/SingleInstance.h"
#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "shell/NotchController.h"
#include "shell/ScreenSource.h"
#include "usage/UsageEndpoints.h"
#include "usage/UsagePane.h"
#include "usage/UsageStore.h"
#include "usage/VendorLoginWebSignIn.h"
#include "usage/clients/LiveUsageClients.h"

#include <QApplication>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QQuickWindow>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tavrenhold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_MusicPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_ClipboardPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_DropPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Tavrenhold_UsagePlugin)

using namespace tavrenhold;

namespace {
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

void onBrokenPipe(int) {}

// A write to a connection whose other end is gone (the X server, the bus, a helper) fails with
// EPIPE instead of ending the process with SIGPIPE before its last writes are made. A handler, not
// SIG_IGN: the programs it starts get the default back when they exec.
void surviveBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

// SIGTERM, SIGINT and SIGHUP end the program through the same path as "Quit Tavrenhold".
void routeTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// The notch lives on X11 (on a Wayland desktop through its X server): unless told otherwise, Qt is
// asked for its X11 platform, and then the display must answer before the application is made (Qt
// would abort without a word of use).
bool usesX11()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform == "xcb" || platform.startsWith("xcb:");
}

// What the delegate's parts use, all owned by main.
struct Services {
    NotchControllerEnvironment &environment;
    platform::AudioSystem &audio;
    ClipboardService &clipboard;
    platform::PasteReader &pasteReader;
    UsageStore &usage;
    SettingsWindowController &settings;
    LoginItem &login;
};

AppDelegate::Parts realParts(const Services &services)
{
    AppDelegate::Parts parts;
    parts.makeMusic = [&audio = services.audio] {
        // The system source first, then the Apple Events source, then the coordinator that owns both,
        // then the pane that owns the coordinator.
        auto *system = new SystemNowPlayingSource;
        auto *fallback = new AppleScriptSource;
        auto *coordinator = new NowPlayingCoordinator(system, fallback);
        return std::make_unique<MusicPane>(coordinator, Clock::system(), nullptr, &audio);
    };
    parts.makeDrop = [] { return std::make_unique<DropPane>(DropPane::standardDirectory(), Clock::system()); };
    parts.makeNotes = [&pasteReader = services.pasteReader] {
        // Read on a worker: the notes are needed only once the bar or the pane shows them.
        auto store = std::make_unique<NotesStore>(NotesStore::defaultPath(), Clock::system(), NotesStore::Loading::onWorker);
        store->setPasteReader(&pasteReader);
        // Typing still in its debounce, or whose write failed, is written before the session ends,
        // and even when the process ends without the destructor.
        QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, store.get(), &NotesStore::flush);
        FlushAtExit::process().addFor(*store, [notes = store.get()] { (void)notes->writeForExit(); });
        return std::make_unique<NotesPane>(std::move(store));
    };
    parts.makeFocus = [] { return std::make_unique<FocusPane>(platform::Defaults::standard(), Clock::system()); };
    parts.makeClipboard = [&clipboard = services.clipboard] { return std::make_unique<ClipboardPane>(clipboard); };
    parts.makeUsage = [&usage = services.usage, &settings = services.settings] {
        auto pane = std::make_unique<UsagePane>(usage);
        pane->setOpenSettings([&settings] { settings.show(); });
        return pane;
    };
    parts.applyLoginDefault = [&login = services.login] { login.applyDefaultOnFirstLaunch(platform::Defaults::standard()); };
    parts.makeUpdater = [] { return platform::Updater::create(); };
    parts.makeNotch = [&environment = services.environment](std::vector<NotchPane *> panes) -> std::unique_ptr<NotchControl> {
        return std::make_unique<NotchController>(std::move(panes), environment);
    };
    parts.startClipboard = [&clipboard = services.clipboard] { clipboard.start(); };
    parts.settings = &services.settings;
    parts.appearance = &services.environment.systemAppearance;
    return parts;
}
} // namespace

int main(int argc, char *argv[])
{
    surviveBrokenPipes();
    platform::settleRuntimeFolder();
    // Large blocks (a big artwork, a long title, a burst of players) are always mapped apart and go
    // back to the system when freed: glibc otherwise raises its threshold after the first such free
    // and keeps later ones in the heap, so memory would stay high after big input went.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (usesX11()) {
        const QByteArray display = qgetenv("DISPLAY");
        const auto graphics = platform::probeDisplay(display);
        if (!graphics) {
            if (display.isEmpty())
                std::fprintf(stderr, "tavrenhold: no X display: DISPLAY is not set. Start Tavrenhold from an X11 "
                                     "desktop session.\n");
            else
                std::fprintf(stderr,
                             "tavrenhold: cannot open the X display \"%s\". Start Tavrenhold from an X11 "
                             "desktop session.\n",
                             display.constData());
            return 1;
        }
        // Without a GPU, OpenGL would be a software rasteriser: Qt Quick's own software scene
        // graph draws the same for a fraction of the memory and threads.
        if (platform::chooseSceneBackend(*graphics) == platform::SceneBackend::software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // Text is antialiased in grey whatever draws it: OpenGL would otherwise colour glyph edges for an
    // LCD, which the software scene graph never does and which fringes on the translucent notch.
    if (qEnvironmentVariableIsEmpty("QSG_DISTANCEFIELD_ANTIALIASING"))
        qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");

    // A frame asked for is drawn as soon as the events at hand are handled, not after a further 5 ms
    // of idle time: that wait is a wakeup of its own for every frame (a playing waveform's step, a
    // hover), and without vsync nothing is gained by it; animations keep their own timer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrenhold"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrenhold"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRENHOLD_VERSION));
    // An accessory: closing a window never ends the program; the status menu and signals do.
    QApplication::setQuitOnLastWindowClosed(false);
    routeTerminationSignals(app);
    // The login item starts the program at login; a session manager that also restored it would
    // start a second copy there, which only opens this one's settings window. So the program asks
    // never to be restarted, at each save of the session.
    const auto restartNever = [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, restartNever);
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app, restartNever);
    // A worker (the notes' first read, artwork colours, copies) ends as soon as its queue is empty:
    // an idle pool thread would otherwise wake 30 s after its last job only to end, while nothing
    // else runs, and keep its stack meanwhile.
    QThreadPool::globalInstance()->setExpiryTimeout(0);

    // One program per session: a second start asks the first to show its settings and ends.
    platform::SingleInstance instance;
    switch (instance.claim()) {
    case platform::SingleInstance::Claim::primary: break;
    case platform::SingleInstance::Claim::reopenedOther: return 0;
    case platform::SingleInstance::Claim::otherUnreachable:
        std::fprintf(stderr, "tavrenhold: another Tavrenhold holds this session but does not answer.\n");
        return 1;
    }

    // The run's services, each declared after what it uses, so they are destroyed in reverse: the
    // delegate (the notch, the panes and their views) first; then the settings window, the usage
    // store, the clipboard history (its last write) and the display's services; then the shared
    // models and watchers below, the desktop's appearance last; all while the application object
    // and the session bus connection are still there. Each shared() answers the one installed here.
    Installed<platform::SystemAppearance, platform::PortalAppearance> systemAppearance(QDBusConnection::sessionBus());
    Installed<platform::Compositor> compositor;
    Installed<Appearance> appearance(platform::Defaults::standard(), *systemAppearance);
    Installed<GradientWash> wash(nullptr);
    Installed<ArtworkCache> artwork;
    Installed<NotchSettings> settings(platform::Defaults::standard());
    Installed<PanePreferences> panePreferences(platform::Defaults::standard());
    Installed<LoginItem> login(platform::LoginService::standard());
    Installed<AppNameCache> appNames;
    Installed<PlayerWorkspace, DesktopPlayerWorkspace> playerWorkspace;
    Installed<PlayerNotificationCenter, MprisNotificationCenter> players(QDBusConnection::sessionBus());
    Installed<AppleEventRunner> appleEvents(std::make_unique<platform::MprisScriptHost>(
        QDBusConnection::sessionBus(), platform::MprisScriptHost::musicBusNameFromEnvironment()));

    // The display's services for the notch.
    const std::unique_ptr<platform::PointerMonitor> pointer = platform::PointerMonitor::create();
    const std::unique_ptr<platform::DragPasteboard> drag = platform::DragPasteboard::create();
    const std::unique_ptr<platform::PanelWindowSystem> windows = platform::PanelWindowSystem::create();
    QtScreenSource screens;
    NotchControllerEnvironment environment{
        .pointer = *pointer,
        .drag = *drag,
        .windows = *windows,
        .screens = screens,
        .makeFullScreenProbe = [] { return platform::FullScreenProbe::create(); },
        .settings = *settings,
        .preferences = *panePreferences,
        .defaults = platform::Defaults::standard(),
        .systemAppearance = *systemAppearance,
        .appearance = *appearance,
        .clock = Clock::system(),
        .makeRootView =
            [&settings](NotchPanel &panel, NotchShellModel &model, NotchHitBox &hitBox, NotchPanel::HoverHandler hover) {
                return NotchPanel::makeRootView(panel, model, hitBox, *settings, std::move(hover));
            },
    };

    // The sound server the Music pane's volume and output picker talk to; it outlives the panes. It is
    // reached when the Music pane's services start, after the first frame.
    const std::unique_ptr<platform::AudioSystem> audio =
        platform::AudioSystem::makePulse({}, platform::AudioSystem::Start::later);

    // The clipboard history over the display's clipboard and the history folder.
    const std::unique_ptr<platform::Pasteboard> pasteboard = platform::Pasteboard::create();
    const std::unique_ptr<platform::FrontmostApplication> frontmost = platform::FrontmostApplication::create();
    // Pastes into a note and into the clipboard's search, read without waiting on the clipboard's owner.
    const std::unique_ptr<platform::PasteReader> pasteReader = platform::PasteReader::create();
    ClipboardService clipboard(*pasteboard, *frontmost, ClipboardService::standardFolder(), Clock::system());
    clipboard.setPasteReader(pasteReader.get());
    // Copies taken during a read still running and writes still waiting reach the file at quit, and
    // before the session ends (the session manager may end the program without a quit).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &clipboard, &ClipboardService::flush);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &clipboard, &ClipboardService::flush);

    // The usage store over the run's one URL session, the web sign-in window and the clipboard a
    // device code is put on (made the first time one is); the vendor hosts (and extra trusted
    // certificates) come from TAVRENHOLD_USAGE_ENDPOINTS when set. It starts at once: it reads the
    // stored connections and the keyring, then polls.
    QNetworkAccessManager network;
    VendorLoginWebSignIn webSignIn;
    std::unique_ptr<platform::Pasteboard> usageClipboard;
    UsageStore usage(UsageStoreServices{
        .defaults = platform::Defaults::standard(),
        .secrets = platform::SecretStore::standard(),
        .clock = Clock::system(),
        .clients = liveUsageClients(UsageEndpoints::shared(), Clock::system()),
        .webSignIn = &webSignIn,
        .urlOpener = platform::UrlOpener::standard(),
        .clipboard = [&usageClipboard]() -> platform::Pasteboard & {
            if (!usageClipboard)
                usageClipboard = platform::Pasteboard::create();
            return *usageClipboard;
        },
        .network = network,
    });

    SettingsWindowController settingsWindow;
    settingsWindow.setModels({
        .general = {.settings = &*settings,
                    .appearance = &*appearance,
                    .login = &*login,
                    .defaults = &platform::Defaults::standard()},
        .panes = &*panePreferences,
        .usage = &usage,
    });

    AppDelegate delegate(realParts({environment, *audio, clipboard, *pasteReader, usage, settingsWindow, *login}));
    QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
    // Without its session bus the program can no longer be found by a later start, which would run a
    // second notch beside this one, nor follow its players: it ends the ordinary way, with a failure.
    QObject::connect(&instance, &platform::SingleInstance::busLost, &app, [] {
        std::fprintf(stderr, "tavrenhold: the session bus is gone; ending.\n");
        QCoreApplication::exit(1);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    delegate.didFinishLaunching();

    // At exit also when the process ends without a quit; registered after the panes' flushes, so
    // it runs before them.
    const FlushAtExit::Registration clipboardAtExit =
        FlushAtExit::process().add([&clipboard] { (void)clipboard.writeForExit(); });
    // Qt's xcb plugin calls exit(1) when the display connection breaks, skipping aboutToQuit and every
    // destructor here: the writes still waiting are then made at exit. Installed last: the statics
    // made after the handler are destroyed before it runs, and those the flushes use (the clock,
    // the settings, the thread pool) are made by now.
    FlushAtExit::installAtExit();

    const int status = app.exec();
    // The delegate has stopped the notch and its services; the adapter children they ended (and any
    // still running) are reaped now, before their owners and the application go.
    adapterchild::endAll(AdapterStream::stopGrace);
    // The settings window goes before the delegate's Focus pane it shows.
    settingsWindow.releaseWindow();
    return status;
}
