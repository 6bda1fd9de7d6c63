#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The install script's answer in status mode: one JSON object with exactly typed keys
// "ready" (boolean), "stale" (array of strings) and "needs_disc" (boolean); other keys ignored.
struct Status {
    bool ready = false;
    QStringList stale;
    bool needs_disc = true;

    // Decodes a status run's whole standard output: the last non-empty line must be the object.
    static std::optional<Status> fromOutput(const QByteArray& output);
};
