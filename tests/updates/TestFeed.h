#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One release as a test feed lists it; the defaults make a well-formed Linux item whose
// archive nobody serves.
struct TestFeedItem {
    QString version;
    QString os = QStringLiteral("linux");
    QString url = QStringLiteral("https://example.org/orvanta.tar.gz");
    qint64 length = 100;
    // Well-formed but signing nothing; TestKeyPair::signRelease makes a genuine one. Null: none.
    QString signature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
    QString minimumSystem;

    // An update feed listing `items`.
    static QByteArray feed(const QList<TestFeedItem>& items);
    // A few hundred kilobytes standing in for a release archive.
    static QByteArray archive();
};
