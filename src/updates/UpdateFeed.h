#pragma once

#include "updates/UpdateRelease.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The update feed: an RSS 2.0 document, one <item> per release, with elements and attributes of
// the application's own namespace:
//
//   <rss version="2.0" xmlns:orv="https://orvanta.invalid/xmlns/update">
//     <channel>
//       <item>
//         <orv:version>1.2.0</orv:version>
//         <orv:shortVersionString>1.2</orv:shortVersionString>
//         <orv:minimumSystemVersion>12</orv:minimumSystemVersion>
//         <orv:releaseNotesLink>https://example.org/notes/1.2</orv:releaseNotesLink>
//         <enclosure url="https://example.org/orvanta-1.2.tar.gz" length="123456"
//                    type="application/gzip" orv:os="linux" orv:edSignature="base64…"/>
//       </item>
//     </channel>
//   </rss>
namespace UpdateFeed {

inline constexpr QLatin1String xmlNamespace("https://orvanta.invalid/xmlns/update");

// The operating system name that this build's enclosures carry ("linux" or "macos").
QString thisOperatingSystem();

// The items of a well-formed RSS document, in feed order; none when the document is not one.
std::optional<QList<UpdateRelease>> parse(const QByteArray& document);

// The newest release for `operatingSystem` whose minimum system version `systemVersion` meets.
// Items with an unusable version are skipped; a minimum system that cannot be compared with
// `systemVersion` does not exclude an item.
std::optional<UpdateRelease> newest(const QList<UpdateRelease>& releases,
                                    const QString& operatingSystem, const QString& systemVersion);

} // namespace UpdateFeed
