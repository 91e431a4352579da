#pragma once

#include "UsageClients.h"
#include "UsageModels.h"

#include "base/CancelToken.h"
#include "base/Clock.h"
#include "base/Result.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tavrenhold {

class WebSignIn;

namespace platform {
class Pasteboard;
class UrlOpener;
} // namespace platform

// The sign-in of the vendor being connected, and which connect is under way. xAI signs in through
// the Grok tool's login; Copilot through a device code, which is put on the clipboard and shown
// (copilotUserCode) while the user approves it on the vendor's page, opened for them; the other
// vendors through the web sign-in window. Each connect has an id; a newer one of the same vendor
// supersedes an older. Main thread only.
class UsageSignIn final : public QObject {
    Q_OBJECT

public:
    struct Services {
        UsageClients clients;
        Clock &clock;
        QNetworkAccessManager &network;
        // Without one, a web vendor's sign-in fails as cancelled.
        WebSignIn *webSignIn = nullptr;
        platform::UrlOpener &urlOpener;
        std::function<platform::Pasteboard &()> clipboard;
    };

    // The session; or none with the failure's text, or none without a text for a cancellation.
    using Outcome = Result<UsageSession, std::optional<QString>>;

    explicit UsageSignIn(Services services, QObject *parent = nullptr);
    ~UsageSignIn() override;

    [[nodiscard]] QCoro::Task<Outcome> signIn(UsageVendor vendor, CancelToken token);

    // Cancels the connect under way, if any, and gives the token of the next.
    [[nodiscard]] CancelToken renewToken();
    // Cancels the connect under way without forgetting what it connects.
    void cancelToken();
    // Closes an open sign-in window, whose sign-in then ends as cancelled.
    void closeWindow();
    // Cancels the connect under way, closes its window, forgets its vendor and clears the code.
    void cancel();

    // The id of the next connect.
    [[nodiscard]] quint64 nextId() { return ++m_serial; }
    void markConnecting(UsageVendor vendor, quint64 id);
    void forgetConnecting() { m_connectingVendor.reset(); }
    [[nodiscard]] std::optional<UsageVendor> connectingVendor() const { return m_connectingVendor; }
    // Whether `id` is the connect that set the vendor being connected.
    [[nodiscard]] bool isLatest(quint64 id) const { return m_connectingId == id; }

    // The code the user types on Copilot's page while its sign-in waits for approval.
    [[nodiscard]] std::optional<QString> copilotUserCode() const { return m_copilotUserCode; }
    void setCopilotUserCode(std::optional<QString> code);

Q_SIGNALS:
    void copilotUserCodeChanged();

private:
    Services m_services;
    std::optional<CancelToken> m_token;
    std::optional<UsageVendor> m_connectingVendor;
    quint64 m_connectingId = 0; // which connect set m_connectingVendor
    quint64 m_serial = 0;
    std::optional<QString> m_copilotUserCode;
};

} // namespace tavrenhold
