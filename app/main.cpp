#include "app/FailureReport.h"
#include "app/PanelBus.h"
#include "app/PortList.h"
#include "app/SessionBus.h"
#include "app/Unit1.h"
#include "link/TComPort.h"
#include "settings/SettingsFilePath.h"
#include "settings/ini/IniFile.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    tolvik::TForm1Parts parts;
    parts.ComPort = std::make_unique<tolvik::TComPort>();
    const std::filesystem::path settingsFile = tolvik::SettingsFilePath();
    parts.Settings = std::make_unique<tolvik::IniFile>(settingsFile);
    parts.Ports = tolvik::SystemPortList();
    tolvik::TForm1 Form1(std::move(parts));
    Form1.show();

    // Joining the bus waits on it, so it comes after the window is up. Without a session
    // bus, or when it refuses, the panel runs as it always has and says nothing.
    std::unique_ptr<tolvik::PanelBus> bus;
    QTimer::singleShot(0, &Form1, [&] {
        tolvik::RunReported([&] {
            auto published = std::make_unique<tolvik::PanelBus>(Form1.Remote(), settingsFile);
            if (published->Publish(tolvik::ConnectSessionBus(QStringLiteral("tolvik-panel"))))
                bus = std::move(published);
        });
    });
    return application.exec();
}
