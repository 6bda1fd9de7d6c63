#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// Which pane the setup window shows. `failed` carries the message shown with it. Two phases are
// equal when they are the same case and, for `failed`, carry the same message.
// QML reads `phase.kind` (compared with Phase.NeedTools and so on) and `phase.message`.
class Phase {
    Q_GADGET
    Q_PROPERTY(Case kind READ kind CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

  public:
    enum Case { NeedTools, Choose, Working, Ready, Failed };
    Q_ENUM(Case)

    Phase() = default;
    static Phase needTools() { return Phase(NeedTools); }
    static Phase choose() { return Phase(Choose); }
    static Phase working() { return Phase(Working); }
    static Phase ready() { return Phase(Ready); }
    static Phase failed(const QString& message) { return Phase(Failed, message); }

    Case kind() const { return m_kind; }
    QString name() const;
    QString message() const { return m_message; }

    friend bool operator==(const Phase& a, const Phase& b) {
        return a.m_kind == b.m_kind && (a.m_kind != Failed || a.m_message == b.m_message);
    }

  private:
    explicit Phase(Case kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Case m_kind = Choose;
    QString m_message;
};

Q_DECLARE_METATYPE(Phase)
