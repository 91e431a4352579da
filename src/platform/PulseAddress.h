#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace tavrenhold::platform {

// The socket files of the sound server the client library connects to with no server named: every
// address in PULSE_SERVER (a list tried in turn, each maybe after a "{machine id}"), else the
// user's own socket in PULSE_RUNTIME_PATH or under XDG_RUNTIME_DIR. Nothing when one of the
// addresses is not a local socket (a network server) or there is no runtime folder to find the
// user's socket in: then no file tells when the server comes up. A server named only in client.conf
// or on the X display is not looked up: the user's socket stands for it.
[[nodiscard]] std::optional<QStringList> pulseSocketFiles(const QProcessEnvironment &environment);

} // namespace tavrenhold::platform
