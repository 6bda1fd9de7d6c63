#pragma once

#include <QString>
#include <QUrl>

// Which addresses the updater fetches and where a download is saved. Everything here comes from
// the feed, so nothing here may choose a folder or reach past the secure transport.
namespace UpdateAddress {

// An https address with a host, or a plain http address on this computer's loopback
// (localhost, 127.0.0.0/8, ::1), which only a local test server uses.
bool isAllowed(const QUrl& url);

// A file name made from the address's last path segment: letters, digits, '.', '-', '_' and '+'
// only, never starting with a dot; `fallback` when nothing usable remains.
QString fileName(const QUrl& url, const QString& fallback);

// `fileName` in `folder`, or "name (2).ext", "name (3).ext"… when the name is taken.
QString freePath(const QString& folder, const QString& fileName);

} // namespace UpdateAddress
