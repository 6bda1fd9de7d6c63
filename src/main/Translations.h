#pragma once

#include <QLocale>
#include <QString>

// The application's translation catalogues (embedded at :/i18n) and Qt's own, loaded for the
// desktop's language. English is the source language: without a catalogue for the desktop's
// language every text stays English, and Qt's dialogs then stay English too.
namespace Translations {

// Installs the first catalogue that matches one of `locale`'s languages, in the order the
// locale gives them, and Qt's own catalogue for the same language. The default locale is the
// desktop's (nothing here changes it): its languages follow LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG. Returns that language ("de"), or an empty text when none matched. Call once the
// application object exists and before any view is loaded.
QString install(const QLocale& locale = QLocale());

} // namespace Translations
