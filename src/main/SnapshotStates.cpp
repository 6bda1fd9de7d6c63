#include "main/SnapshotStates.h"

#include "setup/Installer.h"

QList<SnapshotState> SnapshotState::all() {
    return {
        {QStringLiteral("0-ready"),
         [](Installer& installer) {
             installer.setNeedsDisc(false);
             installer.setPhase(Phase::ready());
         }},
        {QStringLiteral("1-download"),
         [](Installer& installer) { installer.setPhase(Phase::choose()); }},
        {QStringLiteral("1-choose"),
         [](Installer& installer) {
             installer.setPhase(Phase::choose());
             installer.setOwnFiles(true);
         }},
        {QStringLiteral("2-chosen"),
         [](Installer& installer) {
             installer.setPhase(Phase::choose());
             installer.setOwnFiles(true);
             installer.setIso(
                 QUrl::fromLocalFile(QStringLiteral("/Users/me/Downloads/ORVDISC.ISO")));
             installer.setPatch(
                 QUrl::fromLocalFile(QStringLiteral("/Users/me/Downloads/orvanta20patch.zip")));
         }},
        {QStringLiteral("3-working"),
         [](Installer& installer) {
             installer.setPhase(Phase::working());
             installer.setStepIndex(4);
             installer.setStepCount(6);
             installer.setStep(QStringLiteral("Analysing the game"));
             installer.setStarted(QDateTime::currentDateTime().addSecs(-143));
             installer.appendLog({QStringLiteral("$ disasm32.py OV.EXE -o functions.json"),
                                  QStringLiteral("cataloguing the functions (a few minutes)...")});
         }},
        {QStringLiteral("4-update"),
         [](Installer& installer) {
             installer.setNeedsDisc(false);
             installer.setPhase(Phase::working());
             installer.setStepIndex(3);
             installer.setStepCount(3);
             installer.setStep(QStringLiteral("Compiling"));
             installer.setFraction(0.4);
             installer.appendLog({QStringLiteral("[61/127] Building C object "
                                                 "CMakeFiles/orv_obj.dir/src/recomp/gen/"
                                                 "recomp_0042.c.o")});
         }},
        {QStringLiteral("5-failed"),
         [](Installer& installer) {
             installer.setPhase(Phase::failed(
                 QStringLiteral("This isn't the ORVDISC.ISO the game needs: it may be another "
                                "release, or damaged. Choose it again, or download it instead.")));
         }},
        {QStringLiteral("6-tools"),
         [](Installer& installer) { installer.setPhase(Phase::needTools()); }},
    };
}
