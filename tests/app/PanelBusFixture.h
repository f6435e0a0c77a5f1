// SPDX-License-Identifier: MIT
#pragma once

#include "app/bus/PanelBus.h"
#include "app/session/BusNames.h"
#include "tests/app/PanelFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <chrono>
#include <future>

namespace tolvik::testing {

// The real window, published on a private bus of its own; calls come from a second connection
// of this process or from real client programs, while the event loop goes on serving them.
class PanelBusFixture : public PanelFixture {
protected:
    PrivateBus privateBus{folder.path()};
    std::unique_ptr<PanelBus> adaptor;
    const QString service = PanelBus::ServiceName();

    QString Address() const { return QString::fromStdString(privateBus.Address()); }
    QDBusConnection Client() const {
        return QDBusConnection::connectToBus(Address(), QStringLiteral("test-client"));
    }

    void Publish() {
        adaptor = std::make_unique<PanelBus>(form->Remote(), ini, [this] { form->BringToFront(); });
        ASSERT_TRUE(adaptor->Publish(
            QDBusConnection::connectToBus(Address(), QStringLiteral("test-panel"))));
    }

    void TearDown() override {
        adaptor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-panel"));
        QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));
        PanelFixture::TearDown();
    }

    QDBusMessage Call(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, QString::fromLatin1(bus::ObjectPath),
                                           QString::fromLatin1(bus::Interface), method);
        call.setArguments(arguments);
        QDBusPendingCall pending = Client().asyncCall(call);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000)) << "no reply";
        return pending.reply();
    }

    // A client program run to its end on the private bus while this process serves it.
    CommandResult External(const std::vector<std::string>& command) {
        std::future<CommandResult> result = std::async(std::launch::async, [&] {
            return RunCommand(command, {privateBus.EnvironmentEntry()});
        });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000));
        return result.get();
    }
};

} // namespace tolvik::testing
