#include "TestEnvironment.h"
#include "platform/SingleInstance.h"

#include <QThread>
#include <QtTest>

#include <memory>

// The door of one running application per home, in one process: the claim of the application
// on the main thread, a later launch's on a thread of its own.
class TestSingleInstance : public QObject {
    Q_OBJECT

    TestEnvironment m_env;

  private slots:
    // The later launch's activation token reaches the running application with its launch, for
    // the game it may start, and the process's environment stays as it was: other threads read
    // it (a child's environment is a copy of it) while the launch is handled.
    void activationTokenTravelsWithTheLaunch() {
        const QString home = m_env.root() + "/home of the token";
        QObject owner;
        std::optional<SingleInstance::Launch> received;
        const SingleInstance::Claimed first =
            SingleInstance::claim(home, {}, &owner, [&](const SingleInstance::Launch& launch) {
                received = launch;
                return QString("taken");
            });
        QCOMPARE(first.claim, SingleInstance::Claim::Own);

        const SingleInstance::Launch later{
            {"--setup"}, {{"ORV_BUILD_NOW", QByteArray()}}, "token-1234"};
        SingleInstance::Claimed second;
        std::unique_ptr<QThread> launch(
            QThread::create([&] { second = SingleInstance::claim(home, later, nullptr, {}); }));
        launch->start();
        QTRY_VERIFY(launch->isFinished());

        QCOMPARE(second.claim, SingleInstance::Claim::PassedOn);
        QCOMPARE(second.answer, QString("taken"));
        QVERIFY(received);
        QCOMPARE(received->arguments, later.arguments);
        QCOMPARE(received->environment, later.environment);
        QCOMPARE(received->activationToken, QString("token-1234"));
        QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
