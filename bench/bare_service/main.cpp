// SPDX-License-Identifier: MIT
// A plain Qt Core program on the session bus, holding a name and doing nothing: the yardstick
// for the memory of `tolvik serve`. Prints "ready" once the name is its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.tolvik.BareService"))) {
        std::fprintf(stderr, "no session bus, or the name is taken\n");
        return 1;
    }
    // A once-a-second tick, as the panel's.
    QTimer idle;
    idle.start(1000);
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
