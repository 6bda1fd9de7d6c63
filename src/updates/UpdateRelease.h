#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

// One release as the update feed describes it. Every field comes from the network: nothing here
// is trusted until the downloaded archive's signature has been checked.
struct UpdateRelease {
    QString version;              // compared with the running version
    QString displayVersion;       // the version shown to the player
    QString minimumSystemVersion; // empty: any system
    QUrl releaseNotes;
    QUrl url;                // the archive
    qint64 length = -1;      // the archive's size in bytes; -1 when the feed gives none
    QString type;            // the archive's media type
    QString operatingSystem; // the system the archive is for ("linux", "macos")
    QString signature;       // base64 Ed25519 signature of the version and the archive

    QString shownVersion() const { return displayVersion.isEmpty() ? version : displayVersion; }
};

Q_DECLARE_METATYPE(UpdateRelease)
