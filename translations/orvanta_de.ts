<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AppDelegate</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>%1
Version %2</source>
        <translation>%1
Version %2</translation>
    </message>
</context>
<context>
    <name>BuildBeacon</name>
    <message>
        <source>Orvanta is ready to play.</source>
        <translation>Orvanta ist bereit zum Spielen.</translation>
    </message>
    <message>
        <source>Orvanta could not be built</source>
        <translation>Orvanta konnte nicht gebaut werden</translation>
    </message>
</context>
<context>
    <name>Choose</name>
    <message>
        <source>Choose the two files it is built from. Both are free downloads.</source>
        <translation>Wähle die beiden Dateien, aus denen das Spiel gebaut wird. Beide gibt es kostenlos zum Herunterladen.</translation>
    </message>
    <message>
        <source>Disc image</source>
        <translation>Disc-Image</translation>
    </message>
    <message>
        <source>Disc images (%1)</source>
        <translation>Disc-Images (%1)</translation>
    </message>
    <message>
        <source>All files (%1)</source>
        <translation>Alle Dateien (%1)</translation>
    </message>
    <message>
        <source>2.0 patch</source>
        <translation>Patch 2.0</translation>
    </message>
    <message>
        <source>Zip archives (%1)</source>
        <translation>ZIP-Archive (%1)</translation>
    </message>
    <message>
        <source>Download Them Instead</source>
        <translation>Stattdessen herunterladen</translation>
    </message>
    <message>
        <source>Build Orvanta</source>
        <translation>Orvanta bauen</translation>
    </message>
</context>
<context>
    <name>CommandLineHelp</name>
    <message>
        <source>FOLDER</source>
        <translation>ORDNER</translation>
    </message>
    <message>
        <source>set the game up again even when it is built</source>
        <translation>das Spiel neu einrichten, auch wenn es schon gebaut ist</translation>
    </message>
    <message>
        <source>show this help and exit</source>
        <translation>diese Hilfe zeigen und beenden</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>die Version zeigen und beenden</translation>
    </message>
    <message>
        <source>play mode: run the built game in this process</source>
        <translation>Spielmodus: das gebaute Spiel in diesem Prozess ausführen</translation>
    </message>
    <message>
        <source>snapshot mode: draw the setup window&apos;s panes as PNG pictures into %1</source>
        <translation>Bildermodus: die Ansichten des Einrichtungsfensters als PNG-Bilder nach %1 zeichnen</translation>
    </message>
    <message>
        <source>where the game is built and kept (default: %1)</source>
        <translation>wo das Spiel gebaut und aufbewahrt wird (Vorgabe: %1)</translation>
    </message>
    <message>
        <source>preset the disc image and the patch archive (both, or neither)</source>
        <translation>Disc-Image und Patch-Archiv vorgeben (beide oder keines)</translation>
    </message>
    <message>
        <source>start the build at launch, downloading the game&apos;s files if none are preset</source>
        <translation>beim Start mit dem Bauen beginnen und die Dateien des Spiels herunterladen, wenn keine vorgegeben sind</translation>
    </message>
    <message>
        <source>start the game at launch when it is built, and after a build that ends well</source>
        <translation>das Spiel beim Start spielen, wenn es gebaut ist, und nach einem gelungenen Bauen</translation>
    </message>
    <message>
        <source>Usage: %1 [--setup] [GAME ARGUMENT]...</source>
        <translation>Aufruf: %1 [--setup] [SPIELARGUMENT]...</translation>
    </message>
    <message>
        <source>Builds the game Orvanta from your own disc image and patch, shows the build as it goes, and plays the game.</source>
        <translation>Baut das Spiel Orvanta aus deinem eigenen Disc-Image und Patch, zeigt das Bauen, während es läuft, und spielt dann das Spiel.</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>Every other argument is the game&apos;s: it is passed on to the game when it starts.</source>
        <translation>Jedes andere Argument gehört dem Spiel: Es wird dem Spiel bei seinem Start übergeben.</translation>
    </message>
    <message>
        <source>Run modes and environment:</source>
        <translation>Betriebsarten und Umgebung:</translation>
    </message>
    <message>
        <source>The logs are in %1: install.log for the latest build, orv.log and orv.1.log for the latest two runs of the game.</source>
        <translation>Die Protokolle liegen in %1: install.log für das letzte Bauen, orv.log und orv.1.log für die letzten beiden Läufe des Spiels.</translation>
    </message>
</context>
<context>
    <name>Download</name>
    <message>
        <source>Use Files I Already Have…</source>
        <translation>Vorhandene Dateien verwenden…</translation>
    </message>
    <message>
        <source>Download and Build</source>
        <translation>Herunterladen und bauen</translation>
    </message>
</context>
<context>
    <name>Failed</name>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
</context>
<context>
    <name>FileRow</name>
    <message>
        <source>Not chosen</source>
        <translation>Nicht ausgewählt</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>Fehlt</translation>
    </message>
    <message>
        <source>Chosen</source>
        <translation>Ausgewählt</translation>
    </message>
    <message>
        <source>%1, from</source>
        <translation>%1, erhältlich bei</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Change…</source>
        <translation>Ändern…</translation>
    </message>
    <message>
        <source>Choose… %1</source>
        <translation>Auswählen… %1</translation>
    </message>
    <message>
        <source>Change… %1</source>
        <translation>Ändern… %1</translation>
    </message>
</context>
<context>
    <name>Installer</name>
    <message>
        <source>Starting</source>
        <translation>Wird gestartet</translation>
    </message>
    <message>
        <source>The build could not start: %1</source>
        <translation>Das Bauen konnte nicht beginnen: %1</translation>
    </message>
    <message>
        <source>The build was cancelled.</source>
        <translation>Das Bauen wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The build stopped (exit %1). Its log has the details.</source>
        <translation>Das Bauen hat vorzeitig aufgehört (Exit-Code %1). Die Einzelheiten stehen im Protokoll.</translation>
    </message>
</context>
<context>
    <name>InstanceRelay</name>
    <message>
        <source>Orvanta is running the game now, so it did not act on %1 from this launch: try again once the game has ended.</source>
        <translation>Orvanta führt gerade das Spiel aus und hat %1 aus diesem Start deshalb nicht übernommen: Versuche es noch einmal, wenn das Spiel beendet ist.</translation>
    </message>
    <message>
        <source>Orvanta is building the game now, so it did not act on %1 from this launch: try again once the build has ended.</source>
        <translation>Orvanta baut gerade das Spiel und hat %1 aus diesem Start deshalb nicht übernommen: Versuche es noch einmal, wenn das Bauen beendet ist.</translation>
    </message>
    <message>
        <source>Orvanta is already running but does not respond, so this launch ends: try again once it responds, or end the running Orvanta first.</source>
        <translation>Orvanta läuft bereits, reagiert aber nicht, deshalb endet dieser Start: Versuche es noch einmal, wenn es wieder reagiert, oder beende zuerst das laufende Orvanta.</translation>
    </message>
</context>
<context>
    <name>LogFileView</name>
    <message>
        <source>Copy Log</source>
        <translation>Protokoll kopieren</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>Build log</source>
        <translation>Bauprotokoll</translation>
    </message>
    <message>
        <source>Copy Log</source>
        <translation>Protokoll kopieren</translation>
    </message>
</context>
<context>
    <name>MachineWording</name>
    <message>
        <source>The game is built on this computer, once, before its first run.</source>
        <translation>Das Spiel wird auf diesem Computer gebaut, einmal, vor seinem ersten Start.</translation>
    </message>
    <message>
        <source>It downloads the game&apos;s disc image and its 2.0 patch (630 MB), then builds the game from them. That takes about 10 minutes and 3 GB of space; your computer stays free to use meanwhile.</source>
        <translation>Es lädt das Disc-Image des Spiels und seinen Patch 2.0 (630&#xa0;MB) herunter und baut daraus das Spiel. Das dauert etwa 10&#xa0;Minuten und braucht 3&#xa0;GB Speicherplatz; deinen Computer kannst du währenddessen frei nutzen.</translation>
    </message>
    <message>
        <source>You can use your computer as normal meanwhile.</source>
        <translation>Du kannst deinen Computer währenddessen normal nutzen.</translation>
    </message>
    <message>
        <source>The game built on this computer could not be loaded. Opening the app with --setup builds it again.</source>
        <translation>Das auf diesem Computer gebaute Spiel konnte nicht geladen werden. Wenn du die App mit --setup öffnest, wird es neu gebaut.</translation>
    </message>
    <message>
        <source>The game is built on this Mac, once, before its first run.</source>
        <translation>Das Spiel wird auf diesem Mac gebaut, einmal, vor seinem ersten Start.</translation>
    </message>
    <message>
        <source>It downloads the game&apos;s disc image and its 2.0 patch (630 MB), then builds the game from them. That takes about 10 minutes and 3 GB of space; your Mac stays free to use meanwhile.</source>
        <translation>Es lädt das Disc-Image des Spiels und seinen Patch 2.0 (630&#xa0;MB) herunter und baut daraus das Spiel. Das dauert etwa 10&#xa0;Minuten und braucht 3&#xa0;GB Speicherplatz; deinen Mac kannst du währenddessen frei nutzen.</translation>
    </message>
    <message>
        <source>You can use your Mac as normal meanwhile.</source>
        <translation>Du kannst deinen Mac währenddessen normal nutzen.</translation>
    </message>
    <message>
        <source>The game built on this Mac could not be loaded. Opening the app with --setup builds it again.</source>
        <translation>Das auf diesem Mac gebaute Spiel konnte nicht geladen werden. Wenn du die App mit --setup öffnest, wird es neu gebaut.</translation>
    </message>
    <message>
        <source>Building the game needs a C compiler and its basic build tools, a free download of about 250 MB. Nothing else is needed.</source>
        <translation>Zum Bauen des Spiels braucht es einen C-Compiler und seine grundlegenden Build-Werkzeuge, einen kostenlosen Download von etwa 250&#xa0;MB. Mehr ist nicht nötig.</translation>
    </message>
    <message>
        <source>Waiting for the C compiler and build tools to finish installing…</source>
        <translation>Warten, bis der C-Compiler und die Build-Werkzeuge fertig installiert sind…</translation>
    </message>
    <message>
        <source>Install Build Tools</source>
        <translation>Build-Werkzeuge installieren</translation>
    </message>
    <message>
        <source>Building the game needs Apple&apos;s Command Line Tools for Xcode, a free download of about 1 GB. Xcode itself isn&apos;t needed.</source>
        <translation>Zum Bauen des Spiels braucht es Apples Command Line Tools for Xcode, einen kostenlosen Download von etwa 1&#xa0;GB. Xcode selbst ist nicht nötig.</translation>
    </message>
    <message>
        <source>Waiting for the Command Line Tools to finish installing…</source>
        <translation>Warten, bis die Command Line Tools fertig installiert sind…</translation>
    </message>
    <message>
        <source>Install Command Line Tools</source>
        <translation>Command Line Tools installieren</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>Hide %1</source>
        <translation>%1 ausblenden</translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation>%1 beenden</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>NeedTools</name>
    <message>
        <source>Installing</source>
        <translation>Wird installiert</translation>
    </message>
</context>
<context>
    <name>PlayFlow</name>
    <message>
        <source>Orvanta couldn&apos;t start</source>
        <translation>Orvanta konnte nicht starten</translation>
    </message>
    <message>
        <source>Orvanta quit unexpectedly</source>
        <translation>Orvanta wurde unerwartet beendet</translation>
    </message>
    <message>
        <source>The game&apos;s log says where it stopped: it helps to attach it to a bug report.</source>
        <translation>Das Protokoll des Spiels zeigt, wo es stehen geblieben ist: Leg es am besten einem Fehlerbericht bei.</translation>
    </message>
</context>
<context>
    <name>PushButton</name>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>Ready</name>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Spielen</translation>
    </message>
</context>
<context>
    <name>SetupView</name>
    <message>
        <source>Set up Orvanta</source>
        <translation>Orvanta einrichten</translation>
    </message>
    <message>
        <source>Updating Orvanta</source>
        <translation>Orvanta wird aktualisiert</translation>
    </message>
    <message>
        <source>Ready to play. Version %1.</source>
        <translation>Bereit zum Spielen. Version %1.</translation>
    </message>
    <message>
        <source>Ready to play.</source>
        <translation>Bereit zum Spielen.</translation>
    </message>
    <message>
        <source>This version needs the game rebuilt. Your parks and saves are kept.</source>
        <translation>Für diese Version muss das Spiel neu gebaut werden. Deine Parks und Spielstände bleiben erhalten.</translation>
    </message>
</context>
<context>
    <name>SystemDesktop</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
</context>
<context>
    <name>ToolsAdvice</name>
    <message>
        <source>Install a C compiler and its basic build tools with your distribution&apos;s package manager.</source>
        <translation>Installiere einen C-Compiler und seine grundlegenden Build-Werkzeuge mit der Paketverwaltung deiner Distribution.</translation>
    </message>
    <message>
        <source>Install them with your package manager, for example “%1” in a terminal.</source>
        <translation>Installiere sie mit deiner Paketverwaltung, zum Beispiel mit „%1“ in einem Terminal.</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>The update server answered with an error (HTTP %1).</source>
        <translation>Der Update-Server hat mit einem Fehler geantwortet (HTTP %1).</translation>
    </message>
    <message>
        <source>The update server did not answer in time.</source>
        <translation>Der Update-Server hat nicht rechtzeitig geantwortet.</translation>
    </message>
    <message>
        <source>The update server closed the connection before everything arrived.</source>
        <translation>Der Update-Server hat die Verbindung getrennt, bevor alles angekommen war.</translation>
    </message>
    <message>
        <source>The update server&apos;s identity could not be confirmed, so Orvanta did not trust it.</source>
        <translation>Die Identität des Update-Servers ließ sich nicht bestätigen, darum hat Orvanta ihm nicht vertraut.</translation>
    </message>
    <message>
        <source>The update server could not be reached; check that this computer is online.</source>
        <translation>Der Update-Server war nicht erreichbar; prüfe, ob dieser Computer mit dem Internet verbunden ist.</translation>
    </message>
    <message>
        <source>The update server could not be reached (%1).</source>
        <translation>Der Update-Server war nicht erreichbar (%1).</translation>
    </message>
    <message>
        <source>The update server took too long to send everything.</source>
        <translation>Der Update-Server hat zu lange gebraucht, um alles zu senden.</translation>
    </message>
    <message>
        <source>The update server sent Orvanta to an address that is not secure (https).</source>
        <translation>Der Update-Server hat Orvanta an eine Adresse verwiesen, die nicht sicher (https) ist.</translation>
    </message>
    <message>
        <source>No secure (https) address for updates is configured.</source>
        <translation>Für Updates ist keine sichere (https-)Adresse eingestellt.</translation>
    </message>
    <message>
        <source>This copy of Orvanta does not know its own version, so it cannot look for updates.</source>
        <translation>Diese Kopie von Orvanta kennt ihre eigene Version nicht und kann darum nicht nach Updates suchen.</translation>
    </message>
    <message>
        <source>The update information from the server is too large to be genuine.</source>
        <translation>Die Update-Informationen vom Server sind zu groß, um echt zu sein.</translation>
    </message>
    <message>
        <source>The update information from the server could not be read.</source>
        <translation>Die Update-Informationen vom Server konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The update&apos;s download address is not a secure (https) address, so nothing was downloaded.</source>
        <translation>Die Download-Adresse des Updates ist keine sichere (https-)Adresse, darum wurde nichts heruntergeladen.</translation>
    </message>
    <message>
        <source>Orvanta %1 cannot be verified (its signature or size is missing), so it was not downloaded.</source>
        <translation>Orvanta %1 lässt sich nicht überprüfen (Signatur oder Größe fehlen), darum wurde es nicht heruntergeladen.</translation>
    </message>
    <message>
        <source>The update could not be saved in the folder “%1”.</source>
        <translation>Das Update konnte nicht im Ordner „%1“ gespeichert werden.</translation>
    </message>
    <message>
        <source>The update could not be saved in the folder “%1” (%2).</source>
        <translation>Das Update konnte nicht im Ordner „%1“ gespeichert werden (%2).</translation>
    </message>
    <message>
        <source>The downloaded update does not have the size the update information gives, so it was deleted.</source>
        <translation>Das heruntergeladene Update hat nicht die Größe, die in den Update-Informationen steht, darum wurde es gelöscht.</translation>
    </message>
    <message>
        <source>The downloaded update failed its signature check, so it was deleted.</source>
        <translation>Das heruntergeladene Update hat die Signaturprüfung nicht bestanden, darum wurde es gelöscht.</translation>
    </message>
</context>
<context>
    <name>WidgetUpdatePresenter</name>
    <message>
        <source>You&apos;re up to date.</source>
        <translation>Du bist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>%1 %2 is the newest version available.</source>
        <translation>%1 %2 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>%1 could not check for updates.</source>
        <translation>%1 konnte nicht nach Updates suchen.</translation>
    </message>
    <message>
        <source>%1 %2 is available; you have %3.</source>
        <translation>%1 %2 ist verfügbar; du hast %3.</translation>
    </message>
    <message>
        <source>Release notes</source>
        <translation>Versionshinweise</translation>
    </message>
    <message>
        <source>A new version of %1 is available.</source>
        <translation>Eine neue Version von %1 ist verfügbar.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Nicht jetzt</translation>
    </message>
    <message>
        <source>Downloading %1 %2…</source>
        <translation>%1 %2 wird heruntergeladen…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>The update could not be downloaded.</source>
        <translation>Das Update konnte nicht heruntergeladen werden.</translation>
    </message>
    <message>
        <source>%1 %2 has been downloaded and verified.</source>
        <translation>%1 %2 wurde heruntergeladen und überprüft.</translation>
    </message>
    <message>
        <source>It is saved as “%1”.</source>
        <translation>Es ist als „%1“ gespeichert.</translation>
    </message>
</context>
<context>
    <name>Working</name>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>Schritt %1 von %2: %3</translation>
    </message>
    <message>
        <source>Elapsed time %1</source>
        <translation>Vergangene Zeit %1</translation>
    </message>
    <message>
        <source>Build progress</source>
        <translation>Baufortschritt</translation>
    </message>
    <message>
        <source>%1, %2%</source>
        <translation>%1, %2 %</translation>
    </message>
    <message>
        <source>Build progress %1%</source>
        <translation>Baufortschritt %1 %</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
</TS>
